/*
 * Ends the program: stop closes the data files before exiting, and a fatal file error shows its
 * line and the file's status, then stops with failure.
 */
#include "update/working_values.h"

#include <cstdlib>

#include "platform/backend.h"
#include "update/screen.h"

namespace update {

void WorkingValues::stop(int status) {
  files.close_all();
  platform::exit_program(status);
}

void WorkingValues::fatal_file_error(const FatalErrorLine& line, const DataFile& file) {
  clear_screen();
  show_message(2, 10, line.text);
  show_message(2, line.status_column, file.status_copy().text());
  show_message(4, 1, std::string(kColumns, ' '));
  stop(EXIT_FAILURE);
}

}  // namespace update
