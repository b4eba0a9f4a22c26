#include "update/parameter_update.h"

#include <array>
#include <cctype>
#include <span>
#include <string>

#include "update/messages.h"
#include "update/record_binding.h"

namespace update {
namespace {

constexpr std::string_view kEnterField = "enter";

// The shop record's, the four quarters' and the two company records'
// layouts, in type order "1" to "7".
constexpr std::span<const layout::ParameterRecordLayout> kTypes = layout::kParameterRecords;

// The kept bytes of one type of parameter record, as a record of their own.
RecordLayout layout_of(const layout::ParameterRecordLayout& type) {
  return {layout::kParameters.file, layout::kParameters.organisation, type.kept, type.fields};
}

std::size_t index_of(const layout::ParameterRecordLayout& type) {
  return static_cast<std::size_t>(&type - kTypes.data());
}

// The working copy of a type when the program starts: its type character,
// zero digits and blank text, and one copy of each receipt.
std::string start_copy(const layout::ParameterRecordLayout& type) {
  std::string copy;
  for (const FieldLayout& field : type.fields) {
    copy.append(field.width, field.content == Content::text ? ' ' : '0');
  }
  copy[0] = type.type;
  if (type.type == '1') copy[layout_of(type).field("receipt copies").offset] = '1';
  return copy;
}

// Which fields of a screen stand for which fields of which record type.
struct ScreenPart {
  char type;
  std::span<const FieldBinding> bindings;
};

constexpr FieldBinding kShopBindings[] = {
    {.form_field = "cash drawer port", .record_field = "cash drawer port"},
    {.form_field = "sales tax", .record_field = "sales tax"},
    {.form_field = "receipts", .record_field = "receipt copies"},
};

constexpr std::string_view kQuarterNames[] = {"1st", "2nd", "3rd", "4th"};
constexpr FieldBinding kQuarterBindings[][2] = {
    {{.form_field = "1st beginning date", .record_field = "beginning date"},
     {.form_field = "1st ending date", .record_field = "ending date"}},
    {{.form_field = "2nd beginning date", .record_field = "beginning date"},
     {.form_field = "2nd ending date", .record_field = "ending date"}},
    {{.form_field = "3rd beginning date", .record_field = "beginning date"},
     {.form_field = "3rd ending date", .record_field = "ending date"}},
    {{.form_field = "4th beginning date", .record_field = "beginning date"},
     {.form_field = "4th ending date", .record_field = "ending date"}},
};

constexpr FieldBinding kCompanyNameBindings[] = {
    {.form_field = "company name", .record_field = "company name"},
    {.form_field = "company address", .record_field = "company address"},
};
constexpr FieldBinding kCompanyCityBindings[] = {
    {.form_field = "company city", .record_field = "company city"},
    {.form_field = "company telephone", .record_field = "company telephone"},
};

constexpr ScreenPart kParameterScreenParts[] = {
    {'1', kShopBindings},       {'2', kQuarterBindings[0]}, {'3', kQuarterBindings[1]},
    {'4', kQuarterBindings[2]}, {'5', kQuarterBindings[3]},
};
constexpr ScreenPart kCompanyScreenParts[] = {{'6', kCompanyNameBindings}, {'7', kCompanyCityBindings}};

// clang-format off
Form make_parameter_screen() {
  Form form;
  form.double_box(3, 6, 20, 74)
      .text(4, 59, "Print Copies of")
      .text(5, 13, "Cash Drawer Port [").text(5, 35, "]")
      .text(5, 39, "Sales Tax [").text(5, 56, "]")
      .text(5, 60, "Receipts [").text(5, 71, "]");
  for (int q = 0; q < 4; ++q) {
    const int line = 8 + 3 * q;
    form.text(line - 1, 41, "YYMMDD").text(line - 1, 62, "YYMMDD")
        .text(line, 15, std::string(kQuarterNames[q]) + " Qtr - Beginning Date [")
        .text(line, 47, "] Ending Date [")
        .text(line, 68, "]");
  }
  form.hot_text(19, 50, "(", "E", ")nter Data [").text(19, 65, "]");
  form.return_field(4, 7, Form::ReturnTo::main_menu)
      .field("cash drawer port", 5, 31, 4, FieldKind::text)
      .edited_field("sales tax", 5, 50, ".99999")
      .field("receipts", 5, 70, 1, FieldKind::numeric);
  for (int q = 0; q < 4; ++q) {
    const int line = 8 + 3 * q;
    form.field(kQuarterBindings[q][0].form_field, line, 41, 6, FieldKind::numeric)
        .field(kQuarterBindings[q][1].form_field, line, 62, 6, FieldKind::numeric);
  }
  return form.field(kEnterField, 19, 64, 1, FieldKind::text);
}
// clang-format on

// clang-format off
Form make_company_screen() {
  Form form;
  form.double_box(4, 4, 20, 76)
      .hot_text(5, 7, "Complete this Screen ", "ONLY", " if you are not using pre-printed receipts.")
      .text(11, 13, "Company Name").text(11, 30, "[").text(11, 70, "]")
      .text(13, 10, "Company Address").text(13, 30, "[").text(13, 70, "]")
      .text(15, 7, "Company City/State/Zip [").text(15, 71, "]")
      .text(17, 10, "Company Telephone").text(17, 34, "[").text(17, 49, "]")
      .hot_text(19, 53, "(", "E", ")nter [").text(19, 63, "]");
  return form.return_field(7, 7, Form::ReturnTo::main_menu)
      .field("company name", 11, 31, 39, FieldKind::text)
      .field("company address", 13, 31, 39, FieldKind::text)
      .field("company city", 15, 31, 40, FieldKind::text)
      .field("company telephone", 17, 35, 14, FieldKind::text)
      .field(kEnterField, 19, 62, 1, FieldKind::text);
}
// clang-format on

// clang-format off
Form make_invalid_enter_box() {
  Form box;
  box.double_box(7, 17, 16, 59)
      .text(9, 20, "Invalid Character in the ENTER field.")
      .text(11, 25, "Check the data and resubmit.")
      .hot_text(14, 26, "Press ", "ENTER", " to Continue.")
      .pause_at(14, 50);
  return box;
}
// clang-format on

// The shop's settings and company details: POSPAR.DAT read into seven
// working copies, shown on two screens, and written afresh as a whole. The
// copies and the four flags of the screens live for the whole run.
class ParameterUpdate final : public UpdateFunction {
 public:
  explicit ParameterUpdate(WorkingValues& values) : file_(values.files.pospar) {
    for (const layout::ParameterRecordLayout& type : kTypes) copies_[index_of(type)] = start_copy(type);
    for (Form* screen : {&parameter_screen_, &company_screen_}) {
      screen->reset_return();
      screen->set_slot(kEnterField, "N");
    }
  }

  void run() override {
    switch (read_working_copies()) {
      case AfterReading::nothing:
        return;
      case AfterReading::save:
        return save();
      case AfterReading::screens:
        break;
    }
    if (confirmed(parameter_screen_, kParameterScreenParts) &&
        confirmed(company_screen_, kCompanyScreenParts)) {
      return save();
    }
    close_if_open();
  }

 private:
  enum class AfterReading { screens, save, nothing };

  // Reads records into their working copies until the type 7 record or a
  // record of no known type (then the screens), or the end of the file (then
  // the save, without a screen). A missing file gives the screens with the
  // working copies, and the save creates it. A file that is there but cannot
  // be opened or read is told to the operator and never written over from
  // the working copies.
  AfterReading read_working_copies() {
    file_.open_input();
    if (file_.status() == status::not_found) return AfterReading::screens;
    if (!file_.status().is_success()) return failed(failure::not_opened);
    for (;;) {
      file_.read_next();
      if (file_.status().is_end_of_file()) return AfterReading::save;
      if (!file_.status().is_success()) return failed(failure::not_read);
      const std::string& record = file_.record_area();
      const layout::ParameterRecordLayout* type = layout::parameter_record_layout(record[0]);
      if (type == nullptr) return AfterReading::screens;
      copies_[index_of(*type)] = record.substr(0, type->kept);
      if (type == &kTypes.back()) return AfterReading::screens;
    }
  }

  AfterReading failed(std::string_view what) {
    show_file_failure(what, file_);
    close_if_open();
    return AfterReading::nothing;
  }

  // Shows `screen` from the working copies until the operator leaves E in
  // its enter field (true) or R in its return field (false). What is typed
  // goes into the working copies either way.
  bool confirmed(Form& screen, std::span<const ScreenPart> parts) {
    for (const ScreenPart& part : parts) {
      const layout::ParameterRecordLayout& type = *layout::parameter_record_layout(part.type);
      fill_form(screen, layout_of(type), copies_[index_of(type)], part.bindings);
    }
    for (;;) {
      show_and_accept(screen);
      for (const ScreenPart& part : parts) {
        const layout::ParameterRecordLayout& type = *layout::parameter_record_layout(part.type);
        store_form(screen, layout_of(type), copies_[index_of(type)], part.bindings);
      }
      if (screen.return_requested()) return false;
      if (std::toupper(static_cast<unsigned char>(screen.slot(kEnterField)[0])) == 'E') return true;
      show_message_box(invalid_enter_box_);
    }
  }

  // The seven records, each copy followed by blanks to the record length,
  // go to a new file that only the final close puts in place: a failed step
  // is told to the operator and leaves the old file whole.
  void save() {
    close_if_open();
    file_.open_output();
    if (!file_.status().is_success()) return show_file_failure(failure::parameters_not_saved, file_);
    for (const std::string& copy : copies_) {
      file_.record_area() = copy + std::string(layout::kParameterLength - copy.size(), ' ');
      file_.write();
      if (!file_.status().is_success()) {
        file_.close();  // drops the new file before the operator is told: the old one stays alone
        return show_file_failure(failure::parameters_not_saved, file_);
      }
    }
    file_.close();
    if (!file_.status().is_success()) show_file_failure(failure::parameters_not_saved, file_);
  }

  void close_if_open() {
    if (file_.is_open()) file_.close();
  }

  DataFile& file_;
  std::array<std::string, kTypes.size()> copies_;
  Form parameter_screen_ = make_parameter_screen();
  Form company_screen_ = make_company_screen();
  const Form invalid_enter_box_ = make_invalid_enter_box();
};

}  // namespace

std::unique_ptr<UpdateFunction> make_parameter_update(WorkingValues& values) {
  return std::make_unique<ParameterUpdate>(values);
}

}  // namespace update
