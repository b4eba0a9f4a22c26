#include "platform/term_writer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr std::string_view kResetSgr = "\x1b[0m";
constexpr std::string_view kClearScreen = "\x1b[2J";

// ANSI colour number for each PC colour (PC: blue is 1, red is 4).
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct AttrParts {
  int foreground;
  int background;
  bool intense;
  bool blink;
};

AttrParts split(std::uint8_t attr) {
  return {attr & 0x07, (attr >> 4) & 0x07, (attr & 0x08) != 0, (attr & 0x80) != 0};
}

// Dark text on a same-coloured ground shows nothing on a monochrome screen.
bool invisible_on_mono(AttrParts parts) {
  return parts.foreground == parts.background && !parts.intense;
}

std::string color_parameters(AttrParts parts) {
  const int foreground = (parts.intense ? 90 : 30) + kAnsiColor[parts.foreground];
  const int background = 40 + kAnsiColor[parts.background];
  char params[32];
  std::snprintf(params, sizeof params, ";%d;%d%s", foreground, background, parts.blink ? ";5" : "");
  return params;
}

std::string mono_parameters(AttrParts parts) {
  std::string params;
  if (parts.intense) params += ";1";
  if (parts.foreground == 1 && parts.background == 0) params += ";4";
  if (parts.blink) params += ";5";
  if (parts.background != 0) params += ";7";
  return params;
}

std::string cursor_position(int row, int col) {
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, col + 1);
  return sequence;
}

std::size_t utf8_length(char32_t code_point) {
  std::string bytes;
  append_utf8(bytes, code_point);
  return bytes.size();
}

bool on_screen(CursorState cursor) {
  return cursor.row >= 0 && cursor.row < kRows && cursor.col >= 0 && cursor.col < kCols;
}

}  // namespace

TermWriter::TermWriter(ColorMode mode) : mode_(mode) {
  for (int attr = 0; attr < 256; ++attr) {
    const AttrParts parts = split(static_cast<std::uint8_t>(attr));
    const std::string params = mode == ColorMode::color ? color_parameters(parts) : mono_parameters(parts);
    sgr_of_attr_[attr] = "\x1b[0" + params + "m";
  }
}

std::string TermWriter::frame(const ScreenCells& cells, CursorState cursor) {
  std::string out;
  const bool repaint = !shadow_valid_;
  if (repaint) {
    out += kResetSgr;
    out += kClearScreen;
    term_sgr_ = kResetSgr;
  }
  for (int row = 0; row < kRows; ++row) write_changed_cells(out, cells, row, repaint);
  shadow_ = cells;
  shadow_valid_ = true;
  place_cursor(out, cursor);
  return out;
}

void TermWriter::write_changed_cells(std::string& out, const ScreenCells& cells, int row,
                                     bool all) {
  const int row_start = row * kCols;
  for (int col = 0; col < kCols; ++col) {
    const Cell cell = cells[row_start + col];
    if (!all && cell == shadow_[row_start + col]) continue;
    if (term_row_ == row && term_col_ >= 0 && term_col_ < col &&
        gap_is_cheaper_to_rewrite(cells, row, term_col_, col)) {
      for (int gap = term_col_; gap < col; ++gap) write_cell(out, gap, cells[row_start + gap]);
    }
    move_to(out, row, col);
    write_cell(out, col, cell);
  }
}

// The unchanged cells [from, to) of `row` can be written again instead of a
// cursor jump when they need no colour change and take fewer bytes.
bool TermWriter::gap_is_cheaper_to_rewrite(const ScreenCells& cells, int row, int from,
                                           int to) const {
  const std::size_t jump = cursor_position(row, to).size();
  std::size_t rewrite = 0;
  for (int col = from; col < to && rewrite < jump; ++col) {
    const Cell cell = cells[row * kCols + col];
    if (sgr(cell_attr(cell)) != term_sgr_) return false;
    rewrite += utf8_length(glyph(cell));
  }
  return rewrite < jump;
}

void TermWriter::move_to(std::string& out, int row, int col) {
  if (term_row_ == row && term_col_ == col) return;
  out += cursor_position(row, col);
  term_row_ = row;
  term_col_ = col;
}

// With autowrap off the terminal cursor stays on the last column after a
// character is written there.
void TermWriter::write_cell(std::string& out, int col, Cell cell) {
  const std::string& wanted = sgr(cell_attr(cell));
  if (wanted != term_sgr_) {
    out += wanted;
    term_sgr_ = wanted;
  }
  append_utf8(out, glyph(cell));
  term_col_ = std::min(col + 1, kCols - 1);
}

// The cursor goes to its place even while hidden: a child program or an
// error line starts writing where the terminal cursor is.
void TermWriter::place_cursor(std::string& out, CursorState cursor) {
  const bool shown = on_screen(cursor);
  if (shown) move_to(out, cursor.row, cursor.col);
  const int visible = shown && cursor.visible ? 1 : 0;
  if (visible == term_cursor_visible_) return;
  out += visible ? "\x1b[?25h" : "\x1b[?25l";
  term_cursor_visible_ = visible;
}

char32_t TermWriter::glyph(Cell cell) const {
  if (mode_ == ColorMode::monochrome && invisible_on_mono(split(cell_attr(cell)))) return U' ';
  return cp437_to_unicode(cell_char(cell));
}

void TermWriter::invalidate() {
  shadow_valid_ = false;
  forget_terminal_state();
}

void TermWriter::forget_terminal_state() {
  term_row_ = -1;
  term_col_ = -1;
  term_sgr_.clear();
  term_cursor_visible_ = -1;
}

std::string TermWriter::take_sequence() { return "\x1b[?7l"; }

std::string TermWriter::restore_sequence() { return "\x1b[0m\x1b[?25h\x1b[?7h"; }

}  // namespace platform
