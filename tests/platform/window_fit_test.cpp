/*
 * Tests three window checks. fit_of_window sorts a size into whole_screen, without_top_row or
 * too_small. writes_on_top_row decides whether a ScreenCells buffer puts anything visible on row
 * 0. too_small_notice wraps a notice into a given width and height. The cases pin the thresholds:
 * 80 x 25 fits whole, 80 x 24 loses the top row, and 79 columns or 23 rows are too small.
 */
#include "platform/window_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(WindowFit, TwentyFourLinesLeaveOutTheTopRowAndFewerAreTooSmall) {
  const struct {
    int cols;
    int rows;
    WindowFit fit;
  } cases[] = {
      {80, 25, WindowFit::whole_screen},    {132, 50, WindowFit::whole_screen},
      {80, 24, WindowFit::without_top_row}, {100, 24, WindowFit::without_top_row},
      {80, 23, WindowFit::too_small},       {79, 25, WindowFit::too_small},
      {0, 0, WindowFit::whole_screen},  // size unknown
  };
  // The streamed size names the failing case.
  for (const auto& c : cases) EXPECT_EQ(fit_of_window(c.cols, c.rows), c.fit) << c.cols << " x " << c.rows;
}

TEST(WindowFit, OnlyAGlyphOnTheTopRowNeedsIt) {
  ScreenCells cells;
  // Every cell starts as a space so that only the cells set below can matter.
  cells.fill(make_cell(' ', 0x1F));
  cells[kCols] = make_cell('A', 0x1F);  // the row below
  cells[5] = make_cell(0x00, 0x70);     // shows as a blank
  cells[6] = make_cell(0xFF, 0x70);     // a no-break space
  // Character bytes 0x00 and 0xFF, even with a different attribute, must still read as blank.
  EXPECT_FALSE(writes_on_top_row(cells));
  // The last cell of row 0, at index kCols - 1, now holds a visible character, so the top row is
  // needed.
  cells[kCols - 1] = make_cell(0xCD, 0x1F);
  EXPECT_TRUE(writes_on_top_row(cells));
}

// Every size down to one line gets all of a wording, and every wording says
// how to end the program.
TEST(WindowFit, TheNoticeFitsTheWindow) {
  using Lines = std::vector<std::string>;
  const struct {
    int cols;
    int rows;
    // The height that the notice quotes as required, 24 or 25.
    int needed_rows;
    Lines notice;
  } cases[] = {
      {60,
       20,
       24,
       {"This program needs a terminal of at least 80 x 24; this one",
        "is 60 x 20. Make the window larger, or press Ctrl-C to end", "the program."}},
      {40,
       10,
       24,
       {"This program needs a terminal of at", "least 80 x 24; this one is 40 x 10. Make",
        "the window larger, or press Ctrl-C to", "end the program."}},
      {80,
       24,
       25,
       {"This program needs a terminal of at least 80 x 25; this one is 80 x 24. Make the",
        "window larger, or press Ctrl-C to end the program."}},
      {80, 1, 24, {"Needs at least 80 x 24, this is 80 x 1. Ctrl-C ends the program."}},
      {30, 2, 24, {"Needs 80 x 24. Ctrl-C ends the", "program."}},
      {30, 1, 24, {"Ctrl-C ends the program."}},
      {11, 1, 24, {"Ctrl-C ends"}},
      {10, 1, 24, {"Ctrl-C"}},
      {1, 1, 24, {"C"}},
  };
  // The wording shortens as the window shrinks, and one-row windows keep only what fits. "Ctrl-C
  // ends" is exactly 11 characters, so it fits 11 columns. At 10 columns the notice drops to
  // "Ctrl-C", and at 1 column it is cut to "C".
  for (const auto& c : cases) {
    EXPECT_EQ(too_small_notice(c.cols, c.rows, c.needed_rows), c.notice) << c.cols << " x " << c.rows;
  }
}

}  // namespace
}  // namespace platform
