/*
 * Keeps the video BIOS state (mode, cursor position, cursor visibility) in file-level variables
 * and changes the screen through displayed_cells(). Setting the mode blanks every cell in
 * attribute 0x07, homes the cursor and tells the back end the screen was cleared. Both scroll
 * directions share one routine that takes a signed line count. The cursor is stored unclamped, so
 * reads and writes at the cursor check it against the screen bounds themselves.
 */
#include "platform/bios.h"

#include <algorithm>

#include "platform/backend.h"
#include "platform/video_memory.h"

namespace platform {
namespace {

std::uint8_t video_mode = kColorTextMode;
int cursor_row = 0;
int cursor_col = 0;
bool cursor_visible = true;

Cell& screen_cell(int row, int col) { return displayed_cells()[row * kCols + col]; }

bool covers_whole_screen(int top, int left, int bottom, int right) {
  return top <= 0 && left <= 0 && bottom >= kRows - 1 && right >= kCols - 1;
}

void clamp_rectangle(int& top, int& left, int& bottom, int& right) {
  top = std::clamp(top, 0, kRows - 1);
  bottom = std::clamp(bottom, 0, kRows - 1);
  left = std::clamp(left, 0, kCols - 1);
  right = std::clamp(right, 0, kCols - 1);
}

// Moves the rows of the rectangle by `lines` (positive up, negative down)
// and blanks the rows that are freed; `lines` 0 or beyond the height blanks all.
void scroll(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  const bool whole = covers_whole_screen(top, left, bottom, right);
  clamp_rectangle(top, left, bottom, right);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines >= height || -lines >= height) lines = lines < 0 ? -height : height;
  const Cell blank = make_cell(' ', attr);
  for (int i = 0; i < height; ++i) {
    const int row = lines > 0 ? top + i : bottom - i;
    const int source = row + lines;
    for (int col = left; col <= right; ++col) {
      const bool inside = source >= top && source <= bottom;
      screen_cell(row, col) = inside ? screen_cell(source, col) : blank;
    }
  }
  // Only blanking the whole screen counts as a clear for the back end; partial scrolls and
  // full-screen moves do not.
  if (whole && (lines >= height || -lines >= height)) backend().screen_cleared();
}

}  // namespace

void bios_set_mode(std::uint8_t mode) {
  video_mode = mode;
  std::fill_n(displayed_cells(), kScreenCells, make_cell(' ', 0x07));
  cursor_row = cursor_col = 0;
  cursor_visible = true;
  backend().screen_cleared();
}

std::uint8_t bios_get_mode() { return video_mode; }

void bios_set_cursor(int row, int col) {
  cursor_row = row;
  cursor_col = col;
}

int bios_cursor_row() { return cursor_row; }
int bios_cursor_col() { return cursor_col; }

void bios_scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  scroll(lines, attr, top, left, bottom, right);
}

void bios_scroll_down(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  scroll(-lines, attr, top, left, bottom, right);
}

std::uint16_t bios_read_cell() {
  // A cursor off the screen reads as cell 0.
  if (cursor_row < 0 || cursor_row >= kRows || cursor_col < 0 || cursor_col >= kCols) return 0;
  return screen_cell(cursor_row, cursor_col);
}

void bios_write_cell(std::uint8_t ch, std::uint8_t attr, int count) {
  // The index runs on linearly, so copies wrap onto the next row: count 3 at column 79 writes
  // column 79 and then columns 0 and 1 of the next row. Cells past the last one are skipped.
  long index = static_cast<long>(cursor_row) * kCols + cursor_col;
  for (int i = 0; i < count; ++i, ++index) {
    if (index >= 0 && index < kScreenCells) displayed_cells()[index] = make_cell(ch, attr);
  }
}

void bios_show_cursor(bool visible) { cursor_visible = visible; }
bool bios_cursor_visible() { return cursor_visible; }

}  // namespace platform
