#include "update/file_messages.h"

#include <string>

#include "update/screen.h"

namespace update {

void show_file_failure(std::string_view what, const DataFile& file) {
  clear_screen();
  show_message(10, 20, what);
  show_message(12, 20, file.name() + " - STATUS = " + std::string(file.status().text()));
  show_message(14, 20,
               file.status() == status::changed_since_read ? failure::changed_at_another_terminal
                                                           : "Nothing in the file was changed.");
  press_enter_to_continue();
}

}  // namespace update
