#include "platform/term_writer.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

using Pen = TermWriter::Pen;
using Look = TermWriter::Look;
using Looks = TermWriter::Looks;

// The cursor goes home first: not every terminal leaves it in place on a clear.
constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";

// ANSI colour number for each PC colour (PC: blue is 1, red is 4).
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Pen pen_for(std::uint8_t attr, ColorMode mode) {
  const int foreground = attr & 0x07;
  const int background = (attr >> 4) & 0x07;
  const bool intense = (attr & 0x08) != 0;
  Pen pen;
  pen.blink = (attr & 0x80) != 0;
  switch (mode) {
    case ColorMode::sixteen_colors:
      pen.foreground = kAnsiColor[foreground] + (intense ? 8 : 0);
      pen.background = kAnsiColor[background];
      break;
    case ColorMode::eight_colors:
      pen.foreground = kAnsiColor[foreground];
      pen.background = kAnsiColor[background];
      pen.bold = intense;
      break;
    case ColorMode::monochrome:
      pen.bold = intense;
      pen.underline = foreground == 1 && background == 0;
      pen.reverse = background != 0;
      break;
  }
  return pen;
}

// Dark text on a same-coloured ground shows nothing on a monochrome screen.
bool invisible_on_mono(std::uint8_t attr) {
  return (attr & 0x07) == ((attr >> 4) & 0x07) && (attr & 0x08) == 0;
}

// --- Looks: a code page 437 character (a blank always as ' ') and the
// visible part of the pen, packed in 32 bits.

// A blank shows only its background, unless reverse or underline make the
// foreground seen too.
Pen visible_part_of_blank(const Pen& pen) {
  if (pen.reverse || pen.underline) return pen;
  Pen seen;
  seen.background = pen.background;
  return seen;
}

constexpr Look kUnderlineBit = 1u << 11;
constexpr Look kReverseBit = 1u << 13;

Look look_of(std::uint8_t ch, const Pen& pen) {
  const Pen seen = ch == ' ' ? visible_part_of_blank(pen) : pen;
  return static_cast<Look>(ch) << 16 | static_cast<Look>(seen.foreground + 1) |
         static_cast<Look>(seen.background + 1) << 5 | static_cast<Look>(seen.bold) << 10 |
         (seen.underline ? kUnderlineBit : 0) | static_cast<Look>(seen.blink) << 12 |
         (seen.reverse ? kReverseBit : 0);
}

std::uint8_t char_of(Look look) { return static_cast<std::uint8_t>(look >> 16); }

// What the shadow holds for a cell whose content is not known: no cell looks so.
constexpr Look kUnknownLook = ~Look{0};

// A blank that shows nothing but a background colour.
bool is_plain_blank(Look look) { return char_of(look) == ' ' && (look & (kUnderlineBit | kReverseBit)) == 0; }

// --- Select Graphic Rendition.

void add_parameter(std::string& params, int value) {
  if (!params.empty()) params += ';';
  params += std::to_string(value);
}

// The parameters that give `from` what `to` has and `from` lacks.
std::string added_parameters(const Pen& from, const Pen& to) {
  std::string params;
  if (to.bold && !from.bold) add_parameter(params, 1);
  if (to.underline && !from.underline) add_parameter(params, 4);
  if (to.foreground >= 0 && to.foreground != from.foreground) {
    add_parameter(params, to.foreground < 8 ? 30 + to.foreground : 90 + to.foreground - 8);
  }
  if (to.background >= 0 && to.background != from.background) add_parameter(params, 40 + to.background);
  if (to.blink && !from.blink) add_parameter(params, 5);
  if (to.reverse && !from.reverse) add_parameter(params, 7);
  return params;
}

// Whether `to` is `from` with things added: nothing needs switching off.
bool only_adds(const Pen& from, const Pen& to) {
  return (!from.bold || to.bold) && (!from.underline || to.underline) && (!from.blink || to.blink) &&
         (!from.reverse || to.reverse) && (from.foreground < 0 || to.foreground >= 0) &&
         (from.background < 0 || to.background >= 0);
}

std::string full_sgr(const Pen& pen) {
  const std::string params = added_parameters(Pen{}, pen);
  return "\x1b[0" + (params.empty() ? "" : ";" + params) + "m";
}

std::string sgr_change(const std::optional<Pen>& from, const Pen& to) {
  if (from && *from == to) return "";
  if (from && only_adds(*from, to)) return "\x1b[" + added_parameters(*from, to) + "m";
  return full_sgr(to);
}

// --- Cursor moves. Output processing is off, so LF only moves down and
// CR only to the first column; LF is never sent on the last row.

std::string csi(int count, char final) {
  return count == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(count) + final;
}

const std::string& shorter(const std::string& a, const std::string& b) { return b.size() < a.size() ? b : a; }

std::string cursor_position(int row, int col) {
  if (col == 0) return row == 0 ? "\x1b[H" : "\x1b[" + std::to_string(row + 1) + "H";
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

std::string horizontal_move(int from, int to) {
  if (from == to) return "";
  if (to == 0) return "\r";
  const std::string from_start = "\r" + csi(to, 'C');
  if (to > from) return shorter(csi(to - from, 'C'), from_start);
  const std::string back = from - to <= 3 ? std::string(from - to, '\b') : csi(from - to, 'D');
  return shorter(back, from_start);
}

std::string vertical_move(int from, int to) {
  if (from == to) return "";
  if (to < from) return csi(from - to, 'A');
  return shorter(std::string(to - from, '\n'), csi(to - from, 'B'));
}

std::string cheapest_move(int from_row, int from_col, int row, int col) {
  const std::string absolute = cursor_position(row, col);
  if (from_row < 0 || from_col < 0) return absolute;
  return shorter(absolute, horizontal_move(from_col, col) + vertical_move(from_row, row));
}

bool on_screen(CursorState cursor, int rows) {
  return cursor.row >= 0 && cursor.row < rows && cursor.col >= 0 && cursor.col < kCols;
}

}  // namespace

// One way of bringing the terminal to the wanted looks, from a given state;
// the writer tries a few and keeps the shortest.
class TermWriter::Painter {
 public:
  Painter(const TermWriter& writer, const ScreenCells& cells, const Looks& wanted)
      : writer_(writer), cells_(cells), wanted_(wanted), state_(writer.state_), shown_(writer.shadow_) {}

  // Clears the whole terminal (also beyond 80 x 25) with `pen`, which must
  // be one that erasing() accepts.
  void clear_with(const Pen& pen) {
    out_ += sgr_change(state_.pen, pen);
    out_ += kHomeAndClear;
    state_.pen = pen;
    state_.row = 0;
    state_.col = 0;
    shown_.fill(*erasing(pen));
  }

  void paint_changes() {
    for (int row = 0; row < writer_.shown_rows(); ++row) paint_row(row);
  }

  // The cursor goes to its place even while hidden: a child program or an
  // error line starts writing where the terminal cursor is.
  void place_cursor(CursorState cursor) {
    const bool shown = on_screen(cursor, writer_.shown_rows());
    if (shown) move_to(cursor.row, cursor.col);
    const int visible = shown && cursor.visible ? 1 : 0;
    if (visible == state_.cursor_visible) return;
    out_ += visible ? "\x1b[?25h" : "\x1b[?25l";
    state_.cursor_visible = visible;
  }

  std::string& out() { return out_; }
  const TerminalState& state() const { return state_; }

 private:
  // The look that erasing with `pen` leaves, when it is the same on every
  // terminal: with background colour erase the pen's background (reverse and
  // underline are not erased alike everywhere); without it only the
  // terminal's own colours, so only a pen in those colours may erase.
  std::optional<Look> erasing(const Pen& pen) const {
    if (pen.reverse || pen.underline) return std::nullopt;
    if (!writer_.caps_.background_color_erase && pen.background >= 0) return std::nullopt;
    return look_of(' ', pen);
  }

  void paint_row(int row) {
    const int start = row * kCols;
    for (int col = 0; col < kCols;) {
      if (shown_[start + col] == wanted_[start + col]) {
        ++col;
        continue;
      }
      // The run of cells that look alike; the ones at its end that already
      // show right are left alone.
      int end = col + 1;
      while (end < kCols && wanted_[start + end] == wanted_[start + col]) ++end;
      while (shown_[start + end - 1] == wanted_[start + end - 1]) --end;
      move_to(row, col);
      col = paint_run(row, col, end);
    }
  }

  // Cells [col, end) of `row` look alike and the first and last of them need
  // changing. The whole run goes as one character and a repeat, or as an
  // erase, where that is shortest; otherwise the cells that need it are
  // written one by one, and this writes the first stretch of them. Returns
  // the column where painting goes on.
  int paint_run(int row, int col, int end) {
    const int index = row * kCols + col;
    const Look wanted = wanted_[index];
    const int count = end - col;
    const Pen& own_pen = writer_.pen_of(cell_attr(cells_[index]));
    const std::string& glyph = writer_.glyph_of_char_[char_of(wanted)];
    const bool pen_writes_it = state_.pen && look_of(char_of(wanted), *state_.pen) == wanted;
    const Pen write_pen = pen_writes_it ? *state_.pen : own_pen;
    const std::string pen_change = sgr_change(state_.pen, write_pen);
    const int written_col = std::min(end, kCols - 1);  // autowrap is off
    const int next = next_change(row, end);

    std::size_t best_cost =
        pen_change.size() + one_by_one_cost(row, col, end, glyph.size()) + move_cost(row, written_col, next);
    std::string whole;
    Pen whole_pen = write_pen;
    int whole_col = written_col;
    // Some terminals that claim rep repeat only a plain ASCII character (tmux).
    if (writer_.caps_.repeat_character && count > 1 && glyph.size() == 1) {
      const std::string repeat = pen_change + glyph + csi(count - 1, 'b');
      if (repeat.size() + move_cost(row, written_col, next) < best_cost) {
        best_cost = repeat.size() + move_cost(row, written_col, next);
        whole = repeat;
      }
    }
    if (const std::optional<Pen> erase_pen = erase_pen_for(wanted, own_pen)) {
      // Erasing leaves the cursor at the start of the run.
      const std::string erase = sgr_change(state_.pen, *erase_pen) + csi(count, 'X');
      if (erase.size() + move_cost(row, col, next) < best_cost) {
        whole = erase;
        whole_pen = *erase_pen;
        whole_col = col;
      }
    }
    if (!whole.empty()) {
      out_ += whole;
      state_.pen = whole_pen;
      state_.col = whole_col;
      mark_shown(index, count);
      return end;
    }

    int stretch_end = col + 1;
    while (stretch_end < end && shown_[index + stretch_end - col] != wanted) ++stretch_end;
    out_ += pen_change;
    for (int i = col; i < stretch_end; ++i) out_ += glyph;
    state_.pen = write_pen;
    state_.col = std::min(stretch_end, kCols - 1);
    mark_shown(index, stretch_end - col);
    return stretch_end;
  }

  // The bytes for the glyphs of the cells in [col, end) that need changing,
  // and for getting past the others by a move or by writing them again.
  std::size_t one_by_one_cost(int row, int col, int end, std::size_t glyph_bytes) const {
    std::size_t cost = 0;
    for (int at = col, cursor = col; at < end; ++at) {
      if (shown_[row * kCols + at] == wanted_[row * kCols + at]) continue;
      if (at > cursor)
        cost += std::min(cheapest_move(row, cursor, row, at).size(), glyph_bytes * (at - cursor));
      cost += glyph_bytes;
      cursor = at + 1;
    }
    return cost;
  }

  // A pen that erases to `wanted`: the current one, or else the cell's own.
  std::optional<Pen> erase_pen_for(Look wanted, const Pen& own_pen) const {
    if (!writer_.caps_.erase_characters || char_of(wanted) != ' ') return std::nullopt;
    if (state_.pen && erasing(*state_.pen) == wanted) return state_.pen;
    if (erasing(own_pen) == wanted) return own_pen;
    return std::nullopt;
  }

  void mark_shown(int index, int count) {
    std::copy_n(wanted_.begin() + index, count, shown_.begin() + index);
  }

  int next_change(int row, int from) const {
    for (int col = from; col < kCols; ++col) {
      if (shown_[row * kCols + col] != wanted_[row * kCols + col]) return col;
    }
    return -1;
  }

  std::size_t move_cost(int row, int from_col, int to_col) const {
    return to_col < 0 ? 0 : cheapest_move(row, from_col, row, to_col).size();
  }

  void move_to(int row, int col) {
    if (state_.row == row && state_.col == col) return;
    if (state_.row == row && state_.col >= 0 && state_.col < col && gap_is_cheaper_to_rewrite(row, col)) {
      for (int gap = state_.col; gap < col; ++gap)
        out_ += writer_.glyph_of_char_[char_of(wanted_[row * kCols + gap])];
      mark_shown(row * kCols + state_.col, col - state_.col);
    } else {
      out_ += cheapest_move(state_.row, state_.col, row, col);
    }
    state_.row = row;
    state_.col = col;
  }

  // Writing the cells between the cursor and `col` (again) instead of
  // moving pays when the pen writes them as wanted and their glyphs take
  // fewer bytes.
  bool gap_is_cheaper_to_rewrite(int row, int col) const {
    const std::size_t jump = cheapest_move(row, state_.col, row, col).size();
    std::size_t rewrite = 0;
    for (int gap = state_.col; gap < col && rewrite < jump; ++gap) {
      const Look look = wanted_[row * kCols + gap];
      if (!state_.pen || look_of(char_of(look), *state_.pen) != look) return false;
      rewrite += writer_.glyph_of_char_[char_of(look)].size();
    }
    return rewrite < jump;
  }

  const TermWriter& writer_;
  const ScreenCells& cells_;
  const Looks& wanted_;
  TerminalState state_;
  Looks shown_;
  std::string out_;
};

TextEnd text_end(int row, int col, std::string_view text) {
  int last_row = row;
  for (const char ch : text) {
    if (ch == '\n' || col == kCols) {
      ++row;
      col = 0;
    }
    if (ch == '\n') continue;
    ++col;
    last_row = row;
  }
  return {last_row, row, col};
}

TermWriter::TermWriter(const TerminalCapabilities& caps) : caps_(caps) {
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    pen_of_attr_[byte] = pen_for(byte, caps.colors);
    plain_pen_of_attr_[byte] = pen_for(byte, ColorMode::monochrome);
    append_utf8(glyph_of_char_[byte], cp437_to_unicode(byte));
  }
}

std::string TermWriter::sgr(std::uint8_t attr) const { return full_sgr(pen_of_attr_[attr]); }

TermWriter::Looks TermWriter::looks_of(const ScreenCells& cells) const {
  Looks looks;
  for (int i = 0; i < kScreenCells; ++i) {
    const std::uint8_t attr = cell_attr(cells[i]);
    const bool hidden = caps_.colors == ColorMode::monochrome && invisible_on_mono(attr);
    const std::uint8_t ch = hidden || glyph_of_char_[cell_char(cells[i])] == " " ? ' ' : cell_char(cells[i]);
    looks[i] = look_of(ch, pen_of(attr));
  }
  return looks;
}

// The rows the terminal shows, from its top; the rows below them are blank.
ScreenCells TermWriter::shown_part(const ScreenCells& cells) const {
  if (first_row_ == 0) return cells;
  ScreenCells shown;
  std::copy(cells.begin() + first_row_ * kCols, cells.end(), shown.begin());
  std::fill(shown.end() - first_row_ * kCols, shown.end(), make_cell(' ', 0x07));
  return shown;
}

CursorState TermWriter::shown_cursor(CursorState cursor) const {
  if (cursor.row >= 0 && cursor.row < kRows) cursor.row = std::max(cursor.row - first_row_, 0);
  return cursor;
}

bool in_plain_attributes(const ScreenCells& cells) {
  return std::all_of(cells.begin(), cells.end(), [](Cell cell) {
    return cell_attr(cell) == kPlainAttribute || cell_attr(cell) == kPlainBrightAttribute;
  });
}

const TermWriter::Pen& TermWriter::pen_of(std::uint8_t attr) const {
  return plain_screen_ ? plain_pen_of_attr_[attr] : pen_of_attr_[attr];
}

std::string TermWriter::frame(const ScreenCells& cells, CursorState cursor) {
  plain_screen_ = in_plain_attributes(cells);
  const ScreenCells shown = shown_part(cells);
  return paint_cheapest(shown, looks_of(shown), shown_cursor(cursor));
}

// The pens worth trying a clear in: the terminal's own colours, which erase
// alike everywhere, and with background colour erase the pens of the two
// commonest blanks.
std::vector<Pen> TermWriter::likely_fills(const ScreenCells& cells, const Looks& wanted) const {
  std::vector<Pen> fills = {Pen{}};
  if (!caps_.background_color_erase) return fills;
  std::map<Look, std::pair<int, Pen>> blanks;
  for (int i = 0; i < shown_rows() * kCols; ++i) {
    if (!is_plain_blank(wanted[i])) continue;
    ++blanks.try_emplace(wanted[i], 0, pen_of(cell_attr(cells[i]))).first->second.first;
  }
  std::vector<std::pair<int, Pen>> by_count;
  for (const auto& [look, counted] : blanks) by_count.push_back(counted);
  std::stable_sort(by_count.begin(), by_count.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < by_count.size() && i < 2; ++i) fills.push_back(by_count[i].second);
  return fills;
}

// Tries the difference against the shadow (when the shadow is known) and a
// clear in each likely fill, and keeps the shortest. A clear costs at least
// its own sequence, so a difference no longer than that is kept without
// trying them: most keys change a cell or two.
std::string TermWriter::paint_cheapest(const ScreenCells& cells, const Looks& wanted, CursorState cursor) {
  std::optional<Painter> best;
  auto keep_if_shorter = [&best](Painter& candidate) {
    if (!best || candidate.out().size() < best->out().size()) best.emplace(std::move(candidate));
  };
  if (shadow_valid_) {
    Painter changes_only(*this, cells, wanted);
    changes_only.paint_changes();
    changes_only.place_cursor(cursor);
    keep_if_shorter(changes_only);
  }
  if (!best || best->out().size() > kHomeAndClear.size()) {
    for (const Pen& fill : likely_fills(cells, wanted)) {
      Painter cleared(*this, cells, wanted);
      cleared.clear_with(fill);
      cleared.paint_changes();
      cleared.place_cursor(cursor);
      keep_if_shorter(cleared);
    }
  }
  shadow_ = wanted;
  shadow_valid_ = true;
  state_ = best->state();
  return std::move(best->out());
}

std::string TermWriter::last_frame(const ScreenCells& cells, CursorState cursor) {
  plain_screen_ = in_plain_attributes(cells);
  const ScreenCells shown = shown_part(cells);
  const Looks wanted = looks_of(shown);
  const bool cleared =
      is_plain_blank(wanted[0]) && std::all_of(wanted.begin(), wanted.begin() + shown_rows() * kCols,
                                               [&](Look look) { return look == wanted[0]; });
  if (!cleared) return paint_cheapest(shown, wanted, shown_cursor(cursor));
  Painter painter(*this, shown, wanted);
  painter.clear_with(Pen{});
  painter.place_cursor(shown_cursor(cursor));
  std::string out = std::move(painter.out());
  invalidate();
  return out;
}

void TermWriter::invalidate() {
  shadow_valid_ = false;
  forget_terminal_state();
}

void TermWriter::forget_terminal_state() { state_ = TerminalState{}; }

void TermWriter::forget_rows(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, shown_rows() - 1);
  if (first <= last)
    std::fill(shadow_.begin() + first * kCols, shadow_.begin() + (last + 1) * kCols, kUnknownLook);
}

void TermWriter::show_rows_from(int first_row) {
  if (first_row == first_row_) return;
  first_row_ = first_row;
  invalidate();
}

std::string TermWriter::take_sequence() { return "\x1b[?7l\x1b[r"; }

std::string TermWriter::restore_sequence() { return "\x1b[0m\x1b[?25h\x1b[?7h"; }

}  // namespace platform
