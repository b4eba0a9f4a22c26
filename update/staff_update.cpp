#include "update/staff_update.h"

#include <string>

#include "update/messages.h"
#include "update/record_binding.h"
#include "update/sequential_update.h"

namespace update {
namespace {

constexpr Look kHot = Look::highlighted;
constexpr std::string_view kPersonalId = "personal id";
constexpr std::string_view kNoPersonalId = "000";

// clang-format off
Form make_request_form() {
  Form form;
  form.double_box(7, 18, 14, 65)
      .text(8, 20, std::string(19, ' '), kHot).text(8, 41, "   ", kHot)
      .text(8, 44, "STAFF REQUEST SCREEN")
      .text(11, 33, "Personal ID")
      .hot_text(13, 32, "Press ", "ENTER", " to continue.")
      .return_field(9, 20, Form::ReturnTo::main_menu).hands_digits_on()
      .field(kPersonalId, 11, 46, 3, FieldKind::numeric);
  return form;
}
// clang-format on

// The Personal ID is shown, not typed into: the record keeps the ID it was
// found by.
// clang-format off
Form make_update_form() {
  Form form;
  form.double_box(6, 15, 15, 62)
      .text(7, 30, std::string(11, ' '), kHot)
      .text(7, 41, "UPDATE STAFF RECORDS")
      .text(10, 24, "Personal ID Number").text(10, 45, "[").text(10, 49, "]")
      .text(12, 24, "First Name").text(12, 35, "[").text(12, 48, "]")
      .text(13, 25, "Last Name").text(13, 35, "[").text(13, 51, "]")
      .shown_field(kPersonalId, 10, 46, 3)
      .field("first name", 12, 36, 12, FieldKind::text)
      .field("last name", 13, 36, 15, FieldKind::text);
  return form;
}
// clang-format on

// clang-format off
Form make_not_found_box() {
  Form box;
  box.double_box(10, 20, 18, 63)
      .text(12, 28, "Personal ID")
      .text(12, 44, "not found.")
      .text(14, 24, "Verify the number before reentering.")
      .hot_text(16, 29, "Press ", "ENTER", " to continue.")
      .shown_field(kPersonalId, 12, 40, 3)
      .pause_at(16, 53);
  return box;
}
// clang-format on

// Only the names are stored back; every other byte stays as read.
constexpr FieldBinding kBindings[] = {
    {.form_field = "personal id", .record_field = "personal id", .stored = false},
    {.form_field = "first name", .record_field = "first name"},
    {.form_field = "last name", .record_field = "last name"},
};

// A staff member found by Personal ID, from the first record of STAFF.DAT
// on, and the names rewritten in place. The file is open during one search
// only; the request form's fields keep their values for the whole run.
class StaffUpdate final : public UpdateFunction {
 public:
  explicit StaffUpdate(WorkingValues& values) : file_(values.files.staff) {
    request_.reset_return();
    request_.set_slot(kPersonalId, kNoPersonalId);
  }

  // Any answer but R or r goes on to the search.
  void run() override {
    for (;;) {
      show_and_accept(request_);
      if (request_.return_requested()) {
        request_.reset_return();
        return;
      }
      search();
    }
  }

 private:
  // The first record with the requested ID is the one updated. A rewrite
  // that fails leaves the request its ID.
  void search() {
    const std::string id = request_.slot(kPersonalId);
    switch (find_first_record(file_, layout::kStaff.field(kPersonalId), id)) {
      case SearchOutcome::failed:
        return;
      case SearchOutcome::not_found:
        return show_not_found(id);
      case SearchOutcome::found:
        if (edit_and_rewrite(file_, update_form_, layout::kStaff, kBindings)) {
          request_.set_slot(kPersonalId, kNoPersonalId);
        }
        return file_.close();
    }
  }

  void show_not_found(std::string_view id) {
    not_found_.set_slot(kPersonalId, id);
    show_message_box(not_found_);
  }

  DataFile& file_;
  Form request_ = make_request_form();
  Form update_form_ = make_update_form();
  Form not_found_ = make_not_found_box();
};

}  // namespace

std::unique_ptr<UpdateFunction> make_staff_update(WorkingValues& values) {
  return std::make_unique<StaffUpdate>(values);
}

}  // namespace update
