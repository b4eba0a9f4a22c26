#include "update/update_program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "update/screen.h"

namespace update {
namespace {

Form make_update_menu() {
  const Look hot = Look::highlighted;
  Form menu;
  menu.double_box(4, 11, 20, 65, 1)
      .text(6, 14, "Selection [")
      .text(6, 26, "]")
      .text(6, 46, "UPDATE MENU")
      .text(8, 27, "Change the (").text(8, 39, "P", hot).text(8, 40, ")arameter File")
      .text(10, 21, "Change a Record in the (").text(10, 45, "V", hot).text(10, 46, ")endor File")
      .text(12, 21, "Change a Record in the (").text(12, 45, "I", hot).text(12, 46, ")nventory File")
      .text(14, 23, "Change a Record in the (").text(14, 47, "S", hot).text(14, 48, ")taff File")
      .text(16, 15, "Change a Record in the Inventory (").text(16, 49, "A", hot)
      .text(16, 50, ")nalysis File").text(16, 63, "  ", hot).text(16, 66, " ", hot)
      .text(18, 30, "(").text(18, 31, "E", hot).text(18, 32, ")nd the Program")
      .field("selection", 6, 25, 1, FieldKind::text);
  return menu;
}

long six_digit_value(std::string_view digits) {
  long value = 0;
  for (char c : digits) value = value * 10 + (static_cast<unsigned char>(c) & 0x0F);
  return value;
}

std::string six_digits(long value) {
  char text[8];
  std::snprintf(text, sizeof text, "%06ld", value % 1000000);
  return text;
}

std::string padded_name(std::string_view name) {
  std::string padded(name);
  padded.resize(11, ' ');
  return padded;
}

}  // namespace

SearchBounds derive_search_bounds(std::string_view control_record) {
  std::string record(control_record.substr(0, 12));
  record.resize(12, ' ');
  SearchBounds bounds;
  bounds.low = record.substr(0, 6);
  bounds.high = six_digits(std::labs(six_digit_value(record.substr(6, 6)) - 1));
  return bounds;
}

bool is_valid_control_record(std::string_view control_record) {
  return control_record.size() == 12 &&
         std::all_of(control_record.begin(), control_record.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Years from 2100 on keep two digits too, where subtracting 100 once would
// give three.
std::string date_yymmdd(const platform::Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", ((date.year - 1900) % 100 + 100) % 100,
                date.month, date.day);
  return text;
}

UpdateProgram::UpdateProgram() : menu_form_(make_update_menu()) {}

void UpdateProgram::run() {
  start_up();
  menu_loop();
}

void UpdateProgram::start_up() {
  current_date_ = date_yymmdd(platform::backend().today());
  files_.invkey.open_input_output();
  files_.venkey.open_input_output();
  files_.inven.open_input_output();
  files_.vend.open_input_output();
  files_.vctrl.open_input();
  files_.ictrl.open_input();
  read_control_record(files_.vctrl, vendor_control_record_, vendor_bounds_);
  read_control_record(files_.ictrl, inventory_control_record_, inventory_bounds_);
}

// The record replaces the kept one only when the read succeeds. One that is
// not twelve digits is not used: the operator is told, and the searches find
// nothing, as when the file is missing.
void UpdateProgram::read_control_record(DataFile& file, std::string& record, SearchBounds& bounds) {
  file.read_next();
  if (file.status().is_success()) {
    if (is_valid_control_record(file.record_area())) {
      record = file.record_area();
    } else {
      report_unusable_control_record(file);
    }
  }
  bounds = derive_search_bounds(record);
  file.close();
}

void UpdateProgram::report_unusable_control_record(const DataFile& file) {
  clear_screen();
  show_message(10, 20, file.name());
  show_message(12, 15, "holds no valid key record range (twelve digits).");
  show_message(14, 20, "No record can be found through it.");
  show_message(18, 40, "Press ENTER to Continue.");
  wait_for_enter();
}

void UpdateProgram::menu_loop() {
  for (;;) {
    clear_screen();
    menu_form_.set_slot("selection", std::string(1, menu_selection_));
    menu_form_.show();
    menu_form_.accept();
    menu_selection_ = menu_form_.slot("selection")[0];
    dispatch();
  }
}

void UpdateProgram::dispatch() {
  switch (std::toupper(static_cast<unsigned char>(menu_selection_))) {
    case 'P':
      menu_selection_ = ' ';
      files_.pospar.open_input();
      run_parameter_update();
      break;
    case 'V':
      menu_selection_ = ' ';
      run_vendor_update();
      break;
    case 'I':
      menu_selection_ = ' ';
      run_inventory_update();
      break;
    case 'S':
      menu_selection_ = ' ';
      if (file_is_present("STAFF.DAT")) run_staff_update();
      break;
    case 'A':
      menu_selection_ = ' ';
      if (file_is_present("ANALS.DAT")) run_analysis_update();
      break;
    case 'E':
      end_program();
    default:
      break;  // the menu comes back with the character still in the field
  }
}

void UpdateProgram::run_parameter_update() { files_.pospar.close(); }

bool UpdateProgram::file_is_present(std::string_view name) {
  const FilePresence presence = check_file_presence(name);
  exit_status_ = presence.error;
  if (presence.present()) return true;
  show_file_not_present(padded_name(name));
  return false;
}

void UpdateProgram::show_file_not_present(std::string_view padded) {
  clear_screen();
  show_message(10, 20, padded);
  show_message(12, 15, "File is not present,");
  show_message(14, 20, "Exit this program and Initialize File.");
  show_message(18, 40, "Press ENTER to Continue.");
  wait_for_enter();
}

void UpdateProgram::end_program() {
  files_.venkey.close();
  files_.vend.close();
  files_.inven.close();
  files_.invkey.close();
  clear_screen();
  show_message(10, 28, "END OF UPDATE PROCEDURES");
  show_message(14, 1, std::string(80, ' '));
  stop(exit_status_);
}

void UpdateProgram::fatal_file_error(std::string_view text, int status_column, const DataFile& file) {
  clear_screen();
  show_message(2, 10, text);
  show_message(2, status_column, file.status_copy().text());
  show_message(4, 1, std::string(80, ' '));
  stop(EXIT_FAILURE);
}

void UpdateProgram::stop(int status) {
  files_.close_all();
  platform::exit_program(status);
}

}  // namespace update
