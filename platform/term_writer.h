// Renders the emulated screen on a terminal by difference: it keeps a shadow
// of what the terminal shows, and a frame is the bytes that bring the
// terminal from the shadow to the new cells and cursor. It remembers the last
// colour and cursor position so it sends only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/video_memory.h"

namespace platform {

enum class ColorMode { color, monochrome };

// Row 0-24 and column 0-79. A position off the screen (the old way of
// hiding the cursor) shows no cursor and leaves the terminal's where it is.
struct CursorState {
  int row;
  int col;
  bool visible;
};

class TermWriter {
 public:
  explicit TermWriter(ColorMode mode);

  // The bytes for one frame (empty when nothing changed); the shadow then
  // holds `cells`.
  std::string frame(const ScreenCells& cells, CursorState cursor);

  // The terminal's content is unknown: the next frame clears it and repaints
  // every cell.
  void invalidate();
  // The cells are still as the shadow says, but the terminal's cursor
  // position, colour and cursor visibility are unknown (after a child ran).
  void forget_terminal_state();

  // Sent once when the program takes the terminal (autowrap off), and the
  // string that gives it back in its normal state (colours reset, cursor
  // visible, autowrap on). Neither switches to the alternate screen.
  static std::string take_sequence();
  static std::string restore_sequence();

  // Escape sequence that selects `attr`, for tests and the renderer.
  const std::string& sgr(std::uint8_t attr) const { return sgr_of_attr_[attr]; }

 private:
  void write_changed_cells(std::string& out, const ScreenCells& cells, int row, bool all);
  bool gap_is_cheaper_to_rewrite(const ScreenCells& cells, int row, int from, int to) const;
  void move_to(std::string& out, int row, int col);
  void write_cell(std::string& out, int col, Cell cell);
  void place_cursor(std::string& out, CursorState cursor);
  char32_t glyph(Cell cell) const;

  ColorMode mode_;
  std::array<std::string, 256> sgr_of_attr_;  // made once: frames look them up per cell
  ScreenCells shadow_{};
  bool shadow_valid_ = false;
  int term_row_ = -1;  // -1: unknown
  int term_col_ = -1;
  std::string term_sgr_;  // empty: unknown
  int term_cursor_visible_ = -1;
};

}  // namespace platform
