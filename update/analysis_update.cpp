#include "update/analysis_update.h"

#include <string>

#include "update/messages.h"
#include "update/record_binding.h"
#include "update/sequential_update.h"

namespace update {
namespace {

constexpr std::string_view kValue = "value";

// clang-format off
Form make_update_form() {
  Form form;
  form.double_box(4, 11, 15, 66)
      .text(6, 13, "Inventory Analysis Update")
      .text(8, 18, "Updates to this file are limited to Beginning")
      .text(9, 21, "of Year Value for the current year only.")
      .text(11, 18, "Enter the dollar value and press ENTER.")
      .text(13, 29, "[").text(13, 39, "]")
      .field(kValue, 13, 30, 9, FieldKind::numeric);
  return form;
}
// clang-format on

// The nine digits are stored as entered; every other byte stays as read.
constexpr FieldBinding kBindings[] = {
    {.form_field = kValue, .record_field = "beginning of year value"},
};

void show_year_not_in_file() {
  const MessageLine lines[] = {
      {10, 20, "Requested Year not in File"},
      {12, 20, "Assure System Date is current year."},
      {16, 25, "Press the ENTER key to continue."},
  };
  show_message_screen(lines);
}

// The Beginning of Year Value of the first ANALS.DAT record of the current
// year, searched from the first record on each time; back to the menu after
// the rewrite or a message.
class AnalysisUpdate final : public UpdateFunction {
 public:
  explicit AnalysisUpdate(WorkingValues& values) : values_(values), file_(values.files.anals) {}

  void run() override {
    switch (find_first_record(file_, layout::kAnalysis.field("year"), current_year())) {
      case SearchOutcome::failed:
        return;
      case SearchOutcome::not_found:
        return show_year_not_in_file();
      case SearchOutcome::found:
        edit_and_rewrite(file_, form_, layout::kAnalysis, kBindings);
        return file_.close();
    }
  }

 private:
  std::string_view current_year() const { return std::string_view(values_.current_date).substr(0, 2); }

  const WorkingValues& values_;
  DataFile& file_;
  Form form_ = make_update_form();
};

}  // namespace

std::unique_ptr<UpdateFunction> make_analysis_update(WorkingValues& values) {
  return std::make_unique<AnalysisUpdate>(values);
}

}  // namespace update
