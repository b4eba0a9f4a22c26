#include "update/update_program.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "framing.h"
#include "platform/backend.h"
#include "update/analysis_update.h"
#include "update/inventory_update.h"
#include "update/key_search.h"
#include "update/messages.h"
#include "update/parameter_update.h"
#include "update/screen.h"
#include "update/staff_update.h"
#include "update/vendor_update.h"

namespace update {
namespace {

// clang-format off
Form make_update_menu() {
  const Look hot = Look::highlighted;
  Form menu;
  menu.double_box(4, 11, 20, 65, 1)
      .text(6, 14, "Selection [")
      .text(6, 26, "]")
      .text(6, 46, "UPDATE MENU")
      .hot_text(8, 27, "Change the (", "P", ")arameter File")
      .hot_text(10, 21, "Change a Record in the (", "V", ")endor File")
      .hot_text(12, 21, "Change a Record in the (", "I", ")nventory File")
      .hot_text(14, 23, "Change a Record in the (", "S", ")taff File")
      .hot_text(16, 15, "Change a Record in the Inventory (", "A", ")nalysis File")
      .text(16, 63, "  ", hot).text(16, 66, " ", hot)
      .hot_text(18, 30, "(", "E", ")nd the Program")
      .field("selection", 6, 25, 1, FieldKind::text);
  return menu;
}
// clang-format on

// The width of a file name as the presence check shows it: the name, then
// blanks.
constexpr std::size_t kCheckedNameWidth = 11;
static_assert(layout::kStaff.file.size() <= kCheckedNameWidth &&
              layout::kAnalysis.file.size() <= kCheckedNameWidth);

std::string padded_name(std::string_view name) {
  std::string padded(name);
  padded.resize(kCheckedNameWidth, ' ');
  return padded;
}

}  // namespace

std::string date_yymmdd(const platform::Date& date) {
  return disk::date_yymmdd(date.year, date.month, date.day);
}

UpdateProgram::UpdateProgram() : menu_form_(make_update_menu()) {
  choices_.push_back({'P', "", make_parameter_update(values_)});
  choices_.push_back({'V', "", make_vendor_update(values_)});
  choices_.push_back({'I', "", make_inventory_update(values_)});
  choices_.push_back({'S', layout::kStaff.file, make_staff_update(values_)});
  choices_.push_back({'A', layout::kAnalysis.file, make_analysis_update(values_)});
}

void UpdateProgram::run() {
  start_up();
  menu_loop();
}

void UpdateProgram::start_up() {
  DataFiles& files = values_.files;
  values_.current_date = date_yymmdd(platform::backend().today());
  files.invkey.open_input_output();
  files.venkey.open_input_output();
  files.inven.open_input_output();
  files.vend.open_input_output();
  files.vctrl.open_input();
  files.ictrl.open_input();
  values_.vendor_bounds = read_search_bounds(files.vctrl);
  values_.inventory_bounds = read_search_bounds(files.ictrl);
}

// A control record that cannot be read, or is not twelve digits, is not used:
// the searches find nothing, as when the file is missing. One that is not
// twelve digits is also reported to the operator.
SearchBounds UpdateProgram::read_search_bounds(DataFile& file) {
  std::string record;
  file.read_next();
  if (file.status().is_success()) {
    if (is_valid_control_record(file.record_area())) {
      record = file.record_area();
    } else {
      report_unusable_control_record(file);
    }
  }
  file.close();
  return derive_search_bounds(record);
}

void UpdateProgram::report_unusable_control_record(const DataFile& file) {
  const MessageLine lines[] = {
      {10, 20, file.name()},
      {12, 15, "holds no valid key record range (twelve digits)."},
      {14, 20, "No record can be found through it."},
      kPressEnterToContinue,
  };
  show_message_screen(lines);
}

// Side files set aside by the file operations since the menu was last shown
// (at start-up, or in the function just left) are told before it.
void UpdateProgram::report_set_aside() {
  constexpr std::size_t kMostListed = 8;
  const std::vector<std::string> names = values_.files.take_set_aside();
  if (names.empty()) return;
  std::vector<MessageLine> lines = {
      {6, 10, "Files beside the data files that this run could not use"},
      {7, 10, "were set aside (zkcheck lists them):"},
  };
  int line = 9;
  for (std::size_t i = 0; i < names.size() && i < kMostListed; ++i) lines.push_back({line++, 15, names[i]});
  if (names.size() > kMostListed) {
    lines.push_back({line, 15, "and " + std::to_string(names.size() - kMostListed) + " more"});
  }
  lines.push_back(kPressEnterToContinue);
  show_message_screen(lines);
}

void UpdateProgram::menu_loop() {
  for (;;) {
    report_set_aside();
    clear_screen();
    menu_form_.set_slot("selection", std::string(1, menu_selection_));
    menu_form_.show();
    menu_form_.accept();
    menu_selection_ = menu_form_.slot("selection")[0];
    dispatch();
  }
}

// A letter is taken in upper or lower case; the field is then blank again.
// Any other character stays in the field and the menu comes back.
void UpdateProgram::dispatch() {
  const int letter = std::toupper(static_cast<unsigned char>(menu_selection_));
  if (letter == 'E') end_program();
  for (MenuChoice& choice : choices_) {
    if (choice.letter != letter) continue;
    menu_selection_ = ' ';
    if (choice.presence_checked.empty() || file_is_present(choice.presence_checked)) choice.function->run();
    return;
  }
}

bool UpdateProgram::file_is_present(std::string_view name) {
  const FilePresence presence = check_file_presence(name);
  exit_status_ = presence.error;
  if (presence.present()) return true;
  show_file_not_present(padded_name(name));
  return false;
}

void UpdateProgram::show_file_not_present(std::string_view padded) {
  const MessageLine lines[] = {
      {10, 20, std::string(padded)},
      {12, 15, "File is not present,"},
      {14, 20, "Exit this program and Initialize File."},
      kPressEnterToContinue,
  };
  show_message_screen(lines);
}

void UpdateProgram::end_program() {
  DataFiles& files = values_.files;
  files.venkey.close();
  files.vend.close();
  files.inven.close();
  files.invkey.close();
  clear_screen();
  show_message(10, 28, "END OF UPDATE PROCEDURES");
  show_message(14, 1, std::string(kColumns, ' '));
  values_.stop(exit_status_);
}

}  // namespace update
