#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/video_memory.h"

namespace platform {
namespace {

std::uint8_t current_attr = 0x07;

// Writes one character at the cursor and moves the cursor on, to the next
// line after the last column; the text stops at the end of the screen.
void put_char_advance(std::uint8_t ch) {
  const int row = bios_cursor_row();
  const int col = bios_cursor_col();
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  bios_write_cell(ch, current_attr, 1);
  if (col + 1 < kCols) {
    bios_set_cursor(row, col + 1);
  } else if (row + 1 < kRows) {
    bios_set_cursor(row + 1, 0);
  }
}

}  // namespace

void hide_cursor() { bios_show_cursor(false); }
void normal_cursor() { bios_show_cursor(true); }

void set_text_attr(std::uint8_t attr) { current_attr = attr; }
std::uint8_t text_attr() { return current_attr; }

void clear_screen() {
  bios_scroll_up(0, current_attr, 0, 0, kRows - 1, kCols - 1);
  bios_set_cursor(0, 0);
}

int console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  for (int i = 0; i < length; ++i) put_char_advance(static_cast<std::uint8_t>(text[i]));
  return length;
}

int get_key() { return backend().read_key_byte(); }
bool key_waiting() { return backend().key_waiting(); }

}  // namespace platform
