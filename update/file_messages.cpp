/*
 * Shows a failed file operation on a cleared screen: what went wrong, the file's name and status,
 * and what became of its contents, then waits for ENTER.
 */
#include "update/file_messages.h"

#include <string>

#include "update/screen.h"

namespace update {

namespace {

std::string_view what_became_of(const DataFile& file) {
  // A change by another terminal is reported ahead of a possibly changed record, even when both
  // apply.
  if (file.status() == status::changed_since_read) return failure::changed_at_another_terminal;
  return file.may_have_changed() ? failure::may_have_changed : failure::nothing_changed;
}

}  // namespace

void show_file_failure(std::string_view what, const DataFile& file) {
  clear_screen();
  show_message(10, 20, what);
  show_message(12, 20, file.name() + " - STATUS = " + std::string(file.status().text()));
  show_message(14, 20, what_became_of(file));
  press_enter_to_continue();
}

}  // namespace update
