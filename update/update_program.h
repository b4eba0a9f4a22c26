// The frame of the update program: start-up, the UPDATE MENU loop, the file
// presence check and the end of the program. It owns the working values
// that the update functions share for the whole run, and the functions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "update/form.h"
#include "update/working_values.h"

namespace update {

// "YYMMDD" with a two-digit year: 1999 gives "99", 2024 "24", 2100 "00".
std::string date_yymmdd(const platform::Date& date);

class UpdateProgram {
 public:
  UpdateProgram();

  // Runs the program until E or a fatal file error; never returns.
  [[noreturn]] void run();

 private:
  // A letter of the UPDATE MENU: the function it runs, entered only when
  // the named file is present (no name: always).
  struct MenuChoice {
    char letter;
    std::string_view presence_checked;
    std::unique_ptr<UpdateFunction> function;
  };

  void start_up();
  SearchBounds read_search_bounds(DataFile& file);
  void report_unusable_control_record(const DataFile& file);
  void report_set_aside();
  [[noreturn]] void menu_loop();
  void dispatch();
  bool file_is_present(std::string_view name);
  void show_file_not_present(std::string_view padded_name);
  [[noreturn]] void end_program();

  WorkingValues values_;
  std::vector<MenuChoice> choices_;
  Form menu_form_;
  char menu_selection_ = ' ';
  int exit_status_ = 0;
};

}  // namespace update
