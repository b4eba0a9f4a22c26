// What the frame hands to every update function: the open data files, the
// current date, the two key search bounds, and the way out of the program
// (its end, and the fatal file error lines). Each function keeps its own
// working values besides these.
#pragma once

#include <string>
#include <string_view>

#include "status.h"
#include "update/data_file.h"
#include "update/key_search.h"

namespace update {

// A fatal file error line: its text at line 2, column 10, and the file's
// status right after it, at `status_column`.
struct FatalErrorLine {
  std::string_view text;
  int status_column;
};

// A read by number or a rewrite of the vendor or inventory file with a
// status of this class ends the program with its error line.
constexpr bool is_fatal(const Status& status) { return status.is_no_such_record(); }

namespace fatal {
inline constexpr FatalErrorLine vendor_read{"READ ERROR ON VENDOR-FILE - STATUS = ", 47};
inline constexpr FatalErrorLine vendor_rewrite{"REWRITE ERROR ON VENDOR-FILE - STATUS = ", 50};
inline constexpr FatalErrorLine inventory_read{"READ ERROR ON INVEN-FILE - STATUS = ", 46};
inline constexpr FatalErrorLine inventory_rewrite{"REWRITE ERROR ON INVEN-FILE - STATUS = ", 50};
}  // namespace fatal

struct WorkingValues {
  DataFiles files;
  std::string current_date = "000000";  // YYMMDD
  SearchBounds vendor_bounds;
  SearchBounds inventory_bounds;

  // Closes every file still open and ends the program with `status`.
  [[noreturn]] void stop(int status);
  // On a cleared screen, `line` with the status copy of `file`, then a
  // line of blanks; ends the program with a failure status.
  [[noreturn]] void fatal_file_error(const FatalErrorLine& line, const DataFile& file);
};

// One function of the UPDATE MENU. It keeps its own working values for the
// whole run and returns to the menu when the operator leaves it.
class UpdateFunction {
 public:
  virtual ~UpdateFunction() = default;
  virtual void run() = 0;
};

}  // namespace update
