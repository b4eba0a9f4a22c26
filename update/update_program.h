// The frame of the update program: start-up, the UPDATE MENU loop, the file
// presence check, the fatal file error lines and the end of the program. It
// owns the data files and the working values that the update functions share
// for the whole run.
#pragma once

#include <string>
#include <string_view>

#include "platform/backend.h"
#include "update/data_file.h"
#include "update/form.h"

namespace update {

// The two six-digit bounds of a key search, as texts: the low bound is the
// first key record number, the high bound the next key record number minus
// one. With no control record they are six blanks and "000001".
struct SearchBounds {
  std::string low = "      ";
  std::string high = "000001";
};

// Bounds from a 12-character control record. The subtraction is unsigned on
// six digits, each character counting as its low four bits (a blank as 0),
// and gives the magnitude of the difference: "000000" minus 1 is "000001".
SearchBounds derive_search_bounds(std::string_view control_record);

// A control record is usable when it is twelve digits.
bool is_valid_control_record(std::string_view control_record);

// "YYMMDD" with a two-digit year: 1999 gives "99", 2024 "24", 2100 "00".
std::string date_yymmdd(const platform::Date& date);

class UpdateProgram {
 public:
  UpdateProgram();

  // Runs the program until E or a fatal file error; never returns.
  [[noreturn]] void run();

  DataFiles& files() { return files_; }
  const std::string& current_date() const { return current_date_; }
  const SearchBounds& vendor_bounds() const { return vendor_bounds_; }
  const SearchBounds& inventory_bounds() const { return inventory_bounds_; }

  // Shows a fatal error line for `file` (its status copy at `status_column`
  // of line 2) and stops the program with a failure status.
  [[noreturn]] void fatal_file_error(std::string_view text, int status_column, const DataFile& file);

 private:
  void start_up();
  void read_control_record(DataFile& file, std::string& record, SearchBounds& bounds);
  void report_unusable_control_record(const DataFile& file);
  [[noreturn]] void menu_loop();
  void dispatch();
  bool file_is_present(std::string_view name);
  void show_file_not_present(std::string_view padded_name);
  [[noreturn]] void end_program();
  [[noreturn]] void stop(int status);

  // Until its update function is built, a letter shows nothing and the menu
  // comes back; the parameter file opened for it is closed again.
  void run_parameter_update();
  void run_vendor_update() {}
  void run_inventory_update() {}
  void run_staff_update() {}
  void run_analysis_update() {}

  DataFiles files_;
  Form menu_form_;
  char menu_selection_ = ' ';
  std::string current_date_ = "000000";
  std::string vendor_control_record_ = std::string(12, ' ');
  std::string inventory_control_record_ = std::string(12, ' ');
  SearchBounds vendor_bounds_;
  SearchBounds inventory_bounds_;
  int exit_status_ = 0;
};

}  // namespace update
