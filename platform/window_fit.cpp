/*
 * Decides how the 80 x 25 screen fits a window and words the notice for a window too small.
 * fit_of_window sorts a size into one of three fits, and writes_on_top_row tells whether a 24-line
 * window would lose anything. too_small_notice tries its wordings from longest to shortest and
 * keeps the first whose wrapped lines stay within the window's width and height.
 */
#include "platform/window_fit.h"

#include <algorithm>
#include <sstream>

#include "platform/cp437.h"

namespace platform {
namespace {

// Words greedily packed into lines no wider than `width`; empty when a word
// alone is wider.
std::vector<std::string> wrapped(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // A single word wider than the window fails the whole wording, so the caller moves on to a
    // shorter one.
    if (static_cast<int>(word.size()) > width) return {};
    // Example at width 10: "Needs" (5) plus a space plus "80" (2) makes 8, so both share a line;
    // adding " x" makes 10, still fits.
    if (!lines.empty() && static_cast<int>(lines.back().size() + 1 + word.size()) <= width) {
      lines.back() += " " + word;
    } else {
      lines.push_back(word);
    }
  }
  return lines;
}

}  // namespace

WindowFit fit_of_window(int cols, int rows) {
  if (cols <= 0 || rows <= 0) return WindowFit::whole_screen;
  // Example: 80 x 23 is too small, 80 x 24 fits without the top row, 100 x 30 and 80 x 25 fit
  // whole.
  if (cols < kCols || rows < kRows - 1) return WindowFit::too_small;
  return rows == kRows - 1 ? WindowFit::without_top_row : WindowFit::whole_screen;
}

bool writes_on_top_row(const ScreenCells& cells) {
  return std::any_of(cells.begin(), cells.begin() + kCols, [](Cell cell) {
    const char32_t glyph = cp437_to_unicode(cell_char(cell));
    // A no-break space counts as blank, like a space.
    return glyph != U' ' && glyph != U'\u00A0';
  });
}

std::vector<std::string> too_small_notice(int cols, int rows, int needed_rows) {
  const std::string needed = std::to_string(kCols) + " x " + std::to_string(needed_rows);
  const std::string size = std::to_string(cols) + " x " + std::to_string(rows);
  const std::string wordings[] = {
      "This program needs a terminal of at least " + needed + "; this one is " + size +
          ". Make the window larger, or press Ctrl-C to end the program.",
      "Needs at least " + needed + ", this is " + size + ". Ctrl-C ends the program.",
      "Needs " + needed + ". Ctrl-C ends the program.",
      "Ctrl-C ends the program.",
      "Ctrl-C ends",
      "Ctrl-C",
  };
  for (const std::string& wording : wordings) {
    const std::vector<std::string> lines = wrapped(wording, cols);
    if (!lines.empty() && static_cast<int>(lines.size()) <= rows) return lines;
  }
  // Reached only when even "Ctrl-C" fails, as in a window under 6 columns or without rows: cols 3
  // gives "Ctr", and a width of 0 or less still gives "C".
  return {std::string("Ctrl-C").substr(0, static_cast<std::size_t>(std::max(cols, 1)))};
}

}  // namespace platform
