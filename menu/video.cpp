/*
 * Draws boxes, windows and formatted text straight into text video memory through VADDR, counting
 * cells linearly as row * kCols + col, and wraps the BIOS services for the cursor, single-cell
 * reads and writes, scrolling and blanking. A window is used in a fixed order: SetWndCoord
 * allocates the record and, for buf_stat 1, a save area holding the cells under it; SetWndAttr
 * sets colour and title; DspWindow or DspScrollWnd draws it; RestoreWindow copies the saved cells
 * back and frees both. VADDR is shared state that only DrawBox, NWprintf and SetWndCoord refresh
 * from the video mode. DisplayHelp uses this whole order for a pop-up.
 */
#include "menu/video.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/cp437.h"

// Points at the colour segment until set_vaddr_from_mode first replaces it with the segment of the
// actual mode.
VIDMEM VADDR{platform::kColorSegment, 0};

// Each row is indexed by style and each column by BorderPart. Row 0 is all blanks, so style 0
// draws a frame of spaces in the given attribute.
const std::uint8_t border[3][6] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},
    {platform::double_box::kTopLeft, platform::double_box::kTopRight, platform::double_box::kBottomLeft,
     platform::double_box::kBottomRight, platform::double_box::kVertical, platform::double_box::kHorizontal},
};

namespace {

using platform::kCols;
using platform::make_cell;

// The enumerators index one row of border, so their order must match the column order of that
// table.
enum BorderPart { kTopLeft, kTopRight, kBottomLeft, kBottomRight, kVertical, kHorizontal };

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kDoubleLeftTee = 0xCC;
constexpr std::uint8_t kDoubleRightTee = 0xB9;
constexpr int kSingleStyle = 1;
constexpr int kDoubleStyle = 2;
constexpr int kFormatBufferSize = 100;

void set_vaddr_from_mode() {
  VADDR = VIDMEM{platform::segment_for_mode(static_cast<std::uint8_t>(GetVidMode())), 0};
}

// With the 80 columns the header gives, row 2 column 5 is cell 165.
long cell_index(int row, int col) { return static_cast<long>(row) * kCols + col; }

// For example, style 3 or -1 falls back to row 0.
const std::uint8_t* border_style(int style) {
  // A style outside the table would read beyond it; such a frame is blank.
  return border[style >= 0 && style <= kDoubleStyle ? style : 0];
}

// Writes one line of a frame, then moves the index on to the same column of
// the next row, as the linear cell arithmetic gives it.
void draw_line(long& index, int width, std::uint8_t left, std::uint8_t fill, std::uint8_t right,
               std::uint8_t attr) {
  // Width cells are written, then kCols - width are skipped. With width 10 from cell 165, the line
  // ends at 175 and the index becomes 245, which is row 3 column 5. A width below 2 still writes
  // the two end cells.
  VADDR[index++] = make_cell(left, attr);
  for (int i = 0; i < width - 2; ++i) VADDR[index++] = make_cell(fill, attr);
  VADDR[index++] = make_cell(right, attr);
  index += kCols - width;
}

// A count of 0 or less draws nothing.
void draw_interior_lines(long& index, int width, int count, const std::uint8_t* s, std::uint8_t attr) {
  for (int i = 0; i < count; ++i) draw_line(index, width, s[kVertical], kBlank, s[kVertical], attr);
}

// The index is taken by value, so the caller's start is untouched. A height of 1 or less still
// draws the top and bottom lines.
void draw_frame(long index, int width, int height, const std::uint8_t* s, std::uint8_t attr) {
  draw_line(index, width, s[kTopLeft], s[kHorizontal], s[kTopRight], attr);
  draw_interior_lines(index, width, height - 2, s, attr);
  draw_line(index, width, s[kBottomLeft], s[kHorizontal], s[kBottomRight], attr);
}

void draw_title(const WINDOW* wnd) {
  if (wnd->title == nullptr) return;
  // Written as plain text: a '%' in a title is shown, not taken as a conversion.
  DspWndTitle(wnd, static_cast<std::int8_t>(wnd->t_col), static_cast<std::int8_t>(wnd->title_clr), "%s",
              wnd->title);
}

// The format attribute lets the compiler check the forwarded va_list. Only the characters up to
// the terminator are written, and nothing is clipped at the row's end: longer text runs on into
// the next row.
__attribute__((format(printf, 3, 0))) void put_formatted(long index, std::int8_t attr, const char* format,
                                                         va_list args) {
  char text[kFormatBufferSize];
  std::vsnprintf(text, sizeof text, format, args);
  for (const char* p = text; *p != '\0'; ++p) {
    VADDR[index++] = make_cell(static_cast<std::uint8_t>(*p), static_cast<std::uint8_t>(attr));
  }
}

// A negative count is refused here, and nothrow new gives nullptr instead of throwing. SetWndCoord
// relies on both to refuse the window.
platform::Cell* allocate_cells(long count) {
  if (count < 0) return nullptr;
  return new (std::nothrow) platform::Cell[static_cast<std::size_t>(count)];
}

// Copies the cells of the window's rectangle to or from its save area.
enum class Copy { kSave, kRestore };
// The save area is row-major with the window's own width, and it covers the whole outer rectangle,
// border included.
void copy_window_cells(const WINDOW* wnd, Copy direction) {
  for (int r = 0; r < wnd->height; ++r) {
    for (int c = 0; c < wnd->width; ++c) {
      platform::Cell& saved = wnd->buf[r * wnd->width + c];
      platform::Cell& screen = VADDR[cell_index(wnd->top + r, wnd->left + c)];
      if (direction == Copy::kSave) {
        saved = screen;
      } else {
        screen = saved;
      }
    }
  }
}

// Takes each character under the cursor through the BIOS and writes it back with attr over the
// width - 2 interior cells, starting at min_col + col. Row is absolute. The cursor is left at the
// bar's first column.
void repaint_bar(const WINDOW* wnd, std::int16_t row, std::int16_t col, std::int8_t attr) {
  const int first_col = wnd->min_col + col;
  for (int i = 0; i < wnd->width - 2; ++i) {
    SetCursor(row, static_cast<std::int16_t>(first_col + i));
    PrtChar(ReadChar(), static_cast<std::uint8_t>(attr));
  }
  SetCursor(row, static_cast<std::int16_t>(first_col));
}

}  // namespace

void DrawBox(const BOX* box) {
  set_vaddr_from_mode();
  draw_frame(cell_index(box->row, box->col), box->width, box->height, border_style(box->bstyle),
             static_cast<std::uint8_t>(box->color));
}

// Does not refresh VADDR; it draws at whatever the last SetWndCoord, DrawBox or NWprintf left.
void DspWindow(const WINDOW* wnd, std::int16_t style) {
  draw_frame(cell_index(wnd->top, wnd->left), wnd->width, wnd->height, border_style(style), wnd->color);
  draw_title(wnd);
}

// With height 10 at top 5, the top line is row 5, the interior rows 6-13, the tee separator row 14
// (where max_row lies), the lower pane rows 15-16 and the bottom row 17.
void DspScrollWnd(const WINDOW* wnd) {
  const std::uint8_t* s = border[kDoubleStyle];
  long index = cell_index(wnd->top, wnd->left);
  draw_line(index, wnd->width, s[kTopLeft], s[kHorizontal], s[kTopRight], wnd->color);
  draw_interior_lines(index, wnd->width, wnd->height - 2, s, wnd->color);
  draw_line(index, wnd->width, kDoubleLeftTee, s[kHorizontal], kDoubleRightTee, wnd->color);
  draw_interior_lines(index, wnd->width, 2, s, wnd->color);
  draw_line(index, wnd->width, s[kBottomLeft], s[kHorizontal], s[kBottomRight], wnd->color);
  draw_title(wnd);
}

// WINDOW{} starts every field zeroed. Without buf_stat 1, buf stays null, and RestoreWindow's
// delete[] of it does nothing.
WINDOW* SetWndCoord(std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height,
                    std::int16_t buf_stat) {
  set_vaddr_from_mode();
  auto* wnd = new (std::nothrow) WINDOW{};
  if (wnd == nullptr) return nullptr;
  wnd->buf_sts = buf_stat;
  wnd->top = top;
  wnd->left = left;
  wnd->min_col = static_cast<std::int16_t>(left + 1);
  wnd->max_col = static_cast<std::int16_t>(left + width - 1);
  wnd->height = height;
  wnd->width = width;
  if (buf_stat == 1) {
    // A negative product is refused by allocate_cells, which also refuses the window.
    wnd->buf = allocate_cells(static_cast<long>(width) * height);
    if (wnd->buf == nullptr) {
      delete wnd;  // the record goes back too, so a refused window costs nothing
      return nullptr;
    }
  }
  wnd->max_row = static_cast<std::int16_t>(top + height - 1);
  wnd->min_row = static_cast<std::int16_t>(top + 1);
  // The cells are copied before anything is drawn, so RestoreWindow brings back exactly what was
  // under the window.
  if (wnd->buf_sts == 1) copy_window_cells(wnd, Copy::kSave);
  return wnd;
}

// Returns 0 and changes nothing when the title exceeds width - 2. For left 10, width 40 and a
// 9-character title, t_col is 10 + 20 - 4 = 26. A null title clears the title and leaves t_col as
// it was.
int SetWndAttr(WINDOW* wnd, std::int8_t color, const char* title, std::int8_t title_clr) {
  if (title != nullptr) {
    const int length = static_cast<int>(std::strlen(title));
    if (length > wnd->width - 2) return 0;
    wnd->t_col = static_cast<std::int16_t>(wnd->left + wnd->width / 2 - length / 2);
  }
  wnd->title = title;
  wnd->color = static_cast<std::uint8_t>(color);
  wnd->title_clr = static_cast<std::uint8_t>(title_clr);
  return 1;
}

// The cells are restored before the buffer is freed, because the copy reads from it.
void RestoreWindow(WINDOW* wnd) {
  if (wnd == nullptr) return;
  if (wnd->buf_sts == 1) copy_window_cells(wnd, Copy::kRestore);
  delete[] wnd->buf;
  delete wnd;
}

// Blanks the whole rectangle, border included, in the window's colour.
void ClearWindow(const WINDOW* wnd) {
  for (int r = 0; r < wnd->height; ++r) {
    for (int c = 0; c < wnd->width; ++c) {
      VADDR[cell_index(wnd->top + r, wnd->left + c)] = make_cell(kBlank, wnd->color);
    }
  }
}

// Row 0 and column 0 are the first interior cell, at min_row and min_col.
int Wprintf(const WINDOW* wnd, std::int8_t row, std::int8_t col, std::int8_t attr, const char* format, ...) {
  const auto abs_row = static_cast<std::int8_t>(wnd->min_row + row);
  const auto abs_col = static_cast<std::int8_t>(wnd->min_col + col);
  va_list args;
  va_start(args, format);
  put_formatted(cell_index(abs_row, abs_col), attr, format, args);
  va_end(args);
  return 1;
}

int NWprintf(std::int8_t row, std::int8_t col, std::int8_t attr, const char* format, ...) {
  set_vaddr_from_mode();
  va_list args;
  va_start(args, format);
  put_formatted(cell_index(row, col), attr, format, args);
  va_end(args);
  return 1;
}

// Writes on the top border row (min_row - 1), at the absolute column col.
int DspWndTitle(const WINDOW* wnd, std::int8_t col, std::int8_t attr, const char* format, ...) {
  va_list args;
  va_start(args, format);
  put_formatted(cell_index(wnd->min_row - 1, col), attr, format, args);
  va_end(args);
  return 1;
}

// Help must hold at least height - 2 lines, from 0 to height - 3.
void DisplayHelp(const char* const help[], const HELP* hlp) {
  const std::int16_t saved_row = GetRow();
  const std::int16_t saved_col = GetCol();
  const std::uint8_t saved_attr = platform::text_attr();
  const bool hide = hlp->cursor == 1;
  if (hide) platform::hide_cursor();

  // Without memory for the pop-up nothing is shown and no key is taken: the
  // screen stays as it was and the cursor and attribute are put back below.
  WINDOW* wnd = SetWndCoord(hlp->col, hlp->row, hlp->width, hlp->height, 1);
  if (wnd != nullptr) {
    const auto color = static_cast<std::int8_t>(hlp->color);
    SetWndAttr(wnd, color, nullptr, color);
    DspWindow(wnd, kSingleStyle);
    // Help lines are shown as plain text: a '%' in one is not a conversion.
    for (int i = 0; i <= hlp->height - 3; ++i)
      Wprintf(wnd, static_cast<std::int8_t>(i), 0, color, "%s", help[i]);
    // A 0 is followed by a second byte that is read too. Keys still waiting are then drained, so
    // the keystroke that closed the pop-up does not reach the caller.
    if (platform::get_key() == 0) platform::get_key();
    while (platform::key_waiting()) platform::get_key();
    RestoreWindow(wnd);
  }

  if (hide) platform::normal_cursor();
  platform::set_text_attr(saved_attr);
  SetCursor(saved_row, saved_col);
}

void SetCursor(std::int16_t row, std::int16_t col) { platform::bios_set_cursor(row, col); }
std::int16_t GetRow() { return static_cast<std::int16_t>(platform::bios_cursor_row()); }
std::int16_t GetCol() { return static_cast<std::int16_t>(platform::bios_cursor_col()); }

// Both read the cell under the cursor; ReadChar keeps only its character and ReadAttr only its
// attribute.
std::int8_t ReadChar() { return static_cast<std::int8_t>(platform::cell_char(platform::bios_read_cell())); }
std::int8_t ReadAttr() { return static_cast<std::int8_t>(platform::cell_attr(platform::bios_read_cell())); }

void PrtChar(std::int8_t ch, std::uint8_t attr) {
  platform::bios_write_cell(static_cast<std::uint8_t>(ch), attr, 1);
}

std::int8_t GetVidMode() { return static_cast<std::int8_t>(platform::bios_get_mode()); }
void SetVidMode(std::int8_t mode) { platform::bios_set_mode(static_cast<std::uint8_t>(mode)); }

void FillBox(std::int8_t attr, std::int16_t srow, std::int16_t scol, std::int16_t erow, std::int16_t ecol,
             std::int16_t rows) {
  platform::bios_scroll_up(rows, static_cast<std::uint8_t>(attr), srow, scol, erow, ecol);
}

// Passes a count of 0, which the BIOS scroll service treats as blanking the whole region.
void ClrScr(std::int8_t attr) {
  platform::bios_scroll_up(0, static_cast<std::uint8_t>(attr), 0, 0, platform::kRows - 1, kCols - 1);
}

// Scrolls by the full height of the region from srow down. For srow 20 with 25 rows, that is 5
// rows, blanking rows 20-24.
void ClrDn(std::int16_t srow, std::int8_t attr) {
  platform::bios_scroll_down(platform::kRows - srow, static_cast<std::uint8_t>(attr), srow, 0,
                             platform::kRows - 1, kCols - 1);
}

// Only the two scroll services are passed on: any other value of direct
// would have reached an unrelated BIOS function, so it does nothing.
void ScrollWnd(const WINDOW* wnd, std::int16_t direct, std::int16_t rows) {
  // Scrolls only the interior, from min_row to max_row - 1 and from min_col to max_col - 1, so the
  // border stays.
  const int bottom = wnd->max_row - 1;
  const int right = wnd->max_col - 1;
  if (direct == kScrollUp) {
    platform::bios_scroll_up(rows, wnd->color, wnd->min_row, wnd->min_col, bottom, right);
  } else if (direct == kScrollDown) {
    platform::bios_scroll_down(rows, wnd->color, wnd->min_row, wnd->min_col, bottom, right);
  }
}

// Reprints length characters from the cursor, each read off the screen and written through the
// console after the text attribute is set to color. The cursor is placed explicitly after each
// character. The attribute stays set to color afterwards.
void ChgAttr(std::int16_t length, std::int16_t color) {
  platform::set_text_attr(static_cast<std::uint8_t>(color));
  const std::int16_t row = GetRow();
  const std::int16_t col = GetCol();
  for (int i = 0; i < length; ++i) {
    platform::console_printf("%c", ReadChar());
    SetCursor(row, static_cast<std::int16_t>(col + i + 1));
  }
}

// DspSelectBar and RmvSelectBar both repaint the same cells; only the caller's attr tells showing
// from removing.
void DspSelectBar(const WINDOW* wnd, std::int16_t row, std::int16_t col, std::int8_t attr) {
  repaint_bar(wnd, row, col, attr);
}

void RmvSelectBar(const WINDOW* wnd, std::int16_t row, std::int16_t col, std::int8_t attr) {
  repaint_bar(wnd, row, col, attr);
}

// Writes blanks, so any text under the bar is erased.
void DspIpBar(std::int16_t row, std::int16_t col, std::int16_t length, std::int8_t attr) {
  for (int i = 0; i < length; ++i) {
    SetCursor(row, static_cast<std::int16_t>(col + i));
    PrtChar(static_cast<std::int8_t>(kBlank), static_cast<std::uint8_t>(attr));
  }
  SetCursor(row, col);
}

// Integer division: 9 characters in 40 gives 15, and 45 in 40 gives -2.
std::int16_t CtrText(const char* text, std::int16_t maxlen) {
  const int count = static_cast<int>(std::strlen(text));
  return static_cast<std::int16_t>((maxlen - count) / 2);
}
