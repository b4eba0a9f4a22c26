/*
 * Lets the operator change a vendor record found by its vendor number. VendorUpdate hands
 * KeyedUpdate the vendor file, its key file, the vendor search bounds and the two fatal error
 * lines, with the request box and update form built here. It then supplies the hooks KeyedUpdate
 * calls: the search key, the not-on-file box, filling the update form from a record and storing it
 * back through kBindings, and clearing the request.
 */
#include "update/vendor_update.h"

#include "update/digits.h"
#include "update/keyed_update.h"
#include "update/messages.h"
#include "update/record_binding.h"

namespace update {
namespace {

// Edit picture shared by the update form and the not-on-file box, so the vendor code shows alike
// on both; its eight positions match the eight-character vendor number field.
constexpr std::string_view kZeroSuppressed = "ZZZZZZZ9";

// clang-format off
Form make_request_box() {
  Form box;
  box.double_box(7, 17, 18, 64)
      .text(9, 22, "VENDOR Update Request")
      .text(13, 28, "Vendor Number [").text(13, 51, "]")
      .return_field(11, 22, Form::ReturnTo::menu).hands_digits_on()
      .field("vendor number", 13, 43, 8, FieldKind::character);
  return box;
}
// clang-format on

// Each field sits between a "[" right before it and a "]" right after it.
// clang-format off
Form make_update_form() {
  Form form;
  form.double_box(3, 1, 21, 79)
      .text(4, 39, "VENDOR RECORD UPDATE SCREEN")
      .text(6, 8, "Vendor Code").text(6, 21, "[").text(6, 30, "]")
      .text(8, 8, "Name").text(8, 21, "[").text(8, 42, "]")
      .text(10, 8, "Address").text(10, 21, "[").text(10, 52, "]")
      .text(12, 8, "City").text(12, 21, "[").text(12, 37, "]")
      .text(12, 40, "State").text(12, 46, "[").text(12, 49, "]")
      .text(14, 8, "Zip Code").text(14, 21, "[").text(14, 31, "]")
      .text(16, 8, "Telephone").text(16, 21, "[").text(16, 32, "]")
      .hot_text(20, 42, "Press ", "ENTER", " to Update this Record")
      .return_field(4, 2, Form::ReturnTo::main_menu)
      .shown_edited_field("vendor code", 6, 22, kZeroSuppressed)
      .field("name", 8, 22, 20, FieldKind::text)
      .field("address", 10, 22, 30, FieldKind::text)
      .field("city", 12, 22, 15, FieldKind::text)
      .field("state", 12, 47, 2, FieldKind::text)
      .field("zip code", 14, 22, 9, FieldKind::numeric)
      .field("telephone", 16, 22, 10, FieldKind::numeric);
  return form;
}
// clang-format on

// clang-format off
Form make_not_on_file_box() {
  Form box;
  box.double_box(6, 18, 18, 63)
      .text(10, 35, "Vendor Code not on file.")
      .text(12, 27, "Check your entry and resubmit")
      .text(13, 29, "or update this item with a")
      .text(14, 29, "valid Vendor Number.")
      .hot_text(16, 25, "Press ", "ENTER", " to continue.")
      .shown_edited_field("vendor code", 10, 25, kZeroSuppressed)
      .pause_at(16, 49);
  return box;
}
// clang-format on

// The vendor code is shown, never stored: the record keeps the code its key
// record names. The zip code is read as nine digits and stored as such.
constexpr FieldBinding kBindings[] = {
    {.form_field = "vendor code", .record_field = "vendor code", .stored = false},
    {.form_field = "name", .record_field = "name"},
    {.form_field = "address", .record_field = "address"},
    {.form_field = "city", .record_field = "city"},
    {.form_field = "state", .record_field = "state"},
    {.form_field = "zip code", .record_field = "zip code", .conversion = Conversion::to_digits},
    {.form_field = "telephone", .record_field = "telephone"},
};

class VendorUpdate final : public KeyedUpdate {
 public:
  explicit VendorUpdate(WorkingValues& values)
      : KeyedUpdate(values,
                    {values.files.vend, values.files.venkey, values.vendor_bounds, fatal::vendor_read,
                     fatal::vendor_rewrite},
                    make_request_box(), make_update_form()) {}

 private:
  std::string search_key() const override { return text_to_digits(request_box().slot("vendor number")); }

  void show_not_on_file(std::string_view key) override {
    // The box is kept as a member and only its vendor code value changes, so each miss shows the
    // key just searched for.
    not_on_file_.set_value("vendor code", key);
    show_message_box(not_on_file_);
  }

  // Filling and storing go through the same kBindings, so the unstored vendor code is shown on
  // fill but left untouched in the record on store.
  void fill_update_form(std::string_view record) override {
    fill_form(update_form(), layout::kVendor, record, kBindings);
  }

  void store_update_form(std::string& record) const override {
    store_form(update_form(), layout::kVendor, record, kBindings);
  }

  // Blanking the slot makes the next request start empty.
  void reset_request() override { request_box().set_slot("vendor number", ""); }

  // Built once per VendorUpdate and reused for every miss in the run.
  Form not_on_file_ = make_not_on_file_box();
};

}  // namespace

// Only this factory is visible outside the file; VendorUpdate itself sits in the unnamed
// namespace.
std::unique_ptr<UpdateFunction> make_vendor_update(WorkingValues& values) {
  return std::make_unique<VendorUpdate>(values);
}

}  // namespace update
