// Renders the emulated screen on a terminal by difference: it keeps a shadow
// of what the terminal shows, and a frame is the bytes that bring the
// terminal from the shadow to the new cells and cursor. For every span it
// sends whatever costs fewest bytes with the terminal's capabilities (a
// clear in the current background, erase and repeat sequences, short cursor
// moves, only the colour parameters that change), and the result on the
// screen is the same cells whichever it chose. A pure function of (shadow,
// cells, capabilities): it writes nothing itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_capabilities.h"
#include "platform/video_memory.h"

namespace platform {

// Row 0-24 and column 0-79. A position off the screen (the old way of
// hiding the cursor) shows no cursor and leaves the terminal's where it is.
// Where the top row is not shown, a cursor on it shows on the row below.
struct CursorState {
  int row;
  int col;
  bool visible;
};

// Where text that the terminal writes in its normal mode from (row, col)
// leaves the cursor, and the last row it writes on: a line feed starts the
// next row, and a row wraps after 80 columns (a wider window wraps later,
// on no more rows).
struct TextEnd {
  int last_row;
  int row;
  int col;
};
TextEnd text_end(int row, int col, std::string_view text);

// The PC's plain text, grey or white on black. A screen in nothing else
// (such as the cleared screen between programs) is shown in the terminal's
// own colours, white as bold, so that a light-themed terminal keeps its
// colours there; a screen with any other attribute keeps the PC's colours.
constexpr std::uint8_t kPlainAttribute = 0x07;
constexpr std::uint8_t kPlainBrightAttribute = 0x0F;
bool in_plain_attributes(const ScreenCells& cells);

class TermWriter {
 public:
  explicit TermWriter(const TerminalCapabilities& caps);

  // The bytes for one frame (empty when nothing changed); the shadow then
  // holds `cells`.
  std::string frame(const ScreenCells& cells, CursorState cursor);
  // The frame a program ends on. A screen of blanks is cleared in the
  // terminal's own colours, so that a light-themed terminal is not left
  // black; any other screen is sent as by frame().
  std::string last_frame(const ScreenCells& cells, CursorState cursor);

  // The terminal's content is unknown: the next frame clears it and repaints
  // every cell.
  void invalidate();
  // The cells are still as the shadow says, but the terminal's cursor
  // position, colour and cursor visibility are unknown (after a child ran).
  void forget_terminal_state();
  // Terminal rows first to last (counted as shown) hold something else: the
  // next frame repaints them.
  void forget_rows(int first, int last);

  // The terminal shows the screen from row `first_row` (0 or 1) down, on as
  // many rows; after a change the next frame repaints.
  void show_rows_from(int first_row);
  int shown_rows() const { return kRows - first_row_; }
  // Where the terminal's cursor is, in terminal rows; -1 when unknown.
  int cursor_row() const { return state_.row; }
  int cursor_col() const { return state_.col; }

  // Sent whenever the program takes the terminal (autowrap off, no scrolling
  // region left by a child), and the string that gives it back in its normal
  // state (colours reset, cursor visible, autowrap on). Neither switches to
  // the alternate screen.
  static std::string take_sequence();
  static std::string restore_sequence();

  // The escape sequence that selects `attr` on a screen with colours,
  // whatever the terminal's colours were (a frame sends only the parameters
  // that change).
  std::string sgr(std::uint8_t attr) const;

  // Colours and attributes as the terminal holds them; a colour is an ANSI
  // colour number 0-15, -1 the terminal's default.
  struct Pen {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
  };

  // What is known of the terminal besides its cells; -1 and no pen: unknown.
  struct TerminalState {
    int row = -1;
    int col = -1;
    std::optional<Pen> pen;
    int cursor_visible = -1;
  };

  // What a cell shows: its glyph and the part of the pen that can be seen
  // (for a blank without reverse or underline, only the background). Two
  // cells with the same look need not be told apart.
  using Look = std::uint32_t;
  using Looks = std::array<Look, kScreenCells>;

 private:
  class Painter;

  const Pen& pen_of(std::uint8_t attr) const;
  Looks looks_of(const ScreenCells& cells) const;
  ScreenCells shown_part(const ScreenCells& cells) const;
  CursorState shown_cursor(CursorState cursor) const;
  std::vector<Pen> likely_fills(const ScreenCells& cells, const Looks& wanted) const;
  std::string paint_cheapest(const ScreenCells& cells, const Looks& wanted, CursorState cursor);

  TerminalCapabilities caps_;
  std::array<Pen, 256> pen_of_attr_;
  std::array<Pen, 256> plain_pen_of_attr_;      // in the terminal's own colours
  bool plain_screen_ = false;                   // the frame being made is in plain attributes only
  std::array<std::string, 256> glyph_of_char_;  // UTF-8, made once: frames look them up per cell
  Looks shadow_{};
  bool shadow_valid_ = false;
  int first_row_ = 0;
  TerminalState state_;
};

}  // namespace platform
