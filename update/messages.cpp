/*
 * Puts message boxes and screens of message lines on a cleared screen and ends each with
 * wait_for_enter. That pause accepts a one-field form placed at the current cursor.
 * show_file_failure builds its lines from the file's name and status and takes its closing line
 * from what_became_of.
 */
#include "update/messages.h"

#include <algorithm>

#include "platform/bios.h"
#include "update/screen.h"

namespace update {
namespace {

// clang-format off
Form make_invalid_return_box() {
  Form box;
  box.double_box(8, 14, 17, 65)
      .text(10, 16, "Invalid character in the Return to Menu field.")
      .text(12, 17, "Replace the invalid character with the")
      .hot_text(13, 21, "Highlighted Character, press ", "ENTER", " to")
      .text(14, 24, "Continue.")
      .pause_at(14, 33);
  return box;
}
// clang-format on

std::string_view what_became_of(const DataFile& file) {
  // Status "94" is tested first, so it wins over the may-have-changed message.
  if (file.status() == status::changed_since_read) return failure::changed_at_another_terminal;
  return file.may_have_changed() ? failure::may_have_changed : failure::nothing_changed;
}

}  // namespace

void wait_for_enter() {
  // The BIOS cursor counts from 0, while form lines and columns count from 1, hence the +1 below.
  // The clamp keeps the index into the displayed cells inside the screen.
  const int row = std::clamp(platform::bios_cursor_row(), 0, kLines - 1);
  const int col = std::clamp(platform::bios_cursor_col(), 0, kColumns - 1);
  Form pause;
  pause.field("pause", row + 1, col + 1, 1, FieldKind::text);
  const platform::Cell under_cursor = platform::displayed_cells()[row * kColumns + col];
  // The pause field starts as the character already displayed at the cursor.
  pause.set_slot("pause", std::string(1, static_cast<char>(platform::cell_char(under_cursor))));
  pause.accept();
}

void show_message_box(const Form& box) {
  clear_screen();
  box.show();
  wait_for_enter();
}

// The pause takes its character right after "Continue.", inside the box.
void show_invalid_return_box() {
  // Built on the first call only and reused afterwards.
  static const Form box = make_invalid_return_box();
  show_message_box(box);
}

void show_message_screen(std::span<const MessageLine> lines) {
  clear_screen();
  for (const MessageLine& m : lines) show_message(m.line, m.column, m.text);
  wait_for_enter();
}

void show_file_failure(std::string_view what, const DataFile& file) {
  const MessageLine lines[] = {
      {10, 20, std::string(what)},
      {12, 20, file.name() + " - STATUS = " + std::string(file.status().text())},
      {14, 20, std::string(what_became_of(file))},
      kPressEnterToContinue,
  };
  show_message_screen(lines);
}

}  // namespace update
