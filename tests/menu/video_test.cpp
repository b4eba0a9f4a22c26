/*
 * Exercises the text-mode screen toolkit against a headless platform backend that the fixture
 * installs before each test. Tests draw with boxes, windows, formatted writers, the help pop-up
 * and the cursor and cell routines, then read the displayed cells back as character and attribute
 * bytes through the platform layer. Whole-screen snapshots taken before and after prove that
 * windows with a save area restore what lay under them. A parameterised suite checks what the
 * backend presented while a routine waited for a key, including whether the cursor was visible
 * then.
 */
#include "menu/video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/video_memory.h"

namespace {

using platform::Cell;
using platform::make_cell;

constexpr std::uint8_t kUntouchedAttr = 0x07;  // what a mode set leaves

class VideoTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each test installs a fresh HeadlessBackend; tests
  // then expect an untouched cell to be a blank in kUntouchedAttr.
  void SetUp() override { platform::install_backend(hb); }

  // displayed_cells is indexed row-major, row * kCols + col, so with 80 columns row 3, column 5 is
  // cell 245.
  static Cell cell(int row, int col) { return platform::displayed_cells()[row * platform::kCols + col]; }
  static std::uint8_t ch(int row, int col) { return platform::cell_char(cell(row, col)); }
  static std::uint8_t attr(int row, int col) { return platform::cell_attr(cell(row, col)); }

  // Collects only the character bytes of a run of cells, ignoring attributes; a run past column 79
  // reads on into the next row.
  static std::string text(int row, int col, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>(ch(row, col + i));
    return s;
  }

  // Every cell a different letter, so moved or overwritten cells show.
  static void fill_screen_with_pattern() {
    for (int i = 0; i < platform::kScreenCells; ++i) {
      platform::displayed_cells()[i] = make_cell(static_cast<std::uint8_t>('a' + i % 26), 0x07);
    }
  }

  // Writes straight into the displayed cells, bypassing the toolkit, to set up content that a
  // routine under test then moves or recolours.
  static void put_text(int row, int col, const std::string& s, std::uint8_t a = 0x07) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      platform::displayed_cells()[row * platform::kCols + col + static_cast<int>(i)] =
          make_cell(static_cast<std::uint8_t>(s[i]), a);
    }
  }

  platform::HeadlessBackend hb;
};

// --- Boxes -----------------------------------------------------------------

TEST_F(VideoTest, MenuSizedBoxHasItsCornersEdgesAndBlankInterior) {
  // Fields as these checks use them: top row 5, left column 10, width 63, height 14, attribute and
  // border style; the far corners land at column 10 + 63 - 1 = 72 and row 5 + 14 - 1 = 18.
  const BOX box{5, 10, 63, 14, 0x1F, 1};
  DrawBox(&box);

  EXPECT_EQ(ch(5, 10), 0xDA);
  EXPECT_EQ(ch(5, 72), 0xBF);
  EXPECT_EQ(ch(18, 10), 0xC0);
  EXPECT_EQ(ch(18, 72), 0xD9);
  EXPECT_EQ(text(5, 11, 61), std::string(61, '\xC4'));
  EXPECT_EQ(text(18, 11, 61), std::string(61, '\xC4'));
  for (int row = 6; row <= 17; ++row) {
    EXPECT_EQ(ch(row, 10), 0xB3) << row;
    EXPECT_EQ(ch(row, 72), 0xB3) << row;
    EXPECT_EQ(text(row, 11, 61), std::string(61, ' ')) << row;
  }
  // Every cell of the box, border and interior alike, takes the box attribute.
  for (int row = 5; row <= 18; ++row) {
    for (int col = 10; col <= 72; ++col) ASSERT_EQ(attr(row, col), 0x1F) << row << "," << col;
  }
  // Nothing outside the box is written.
  for (auto [row, col] : {std::pair{4, 10}, {19, 10}, {5, 9}, {5, 73}, {18, 73}}) {
    EXPECT_EQ(cell(row, col), make_cell(' ', kUntouchedAttr)) << row << "," << col;
  }
}

struct StyleCase {
  std::int16_t style;
  std::vector<std::string> rows;  // 4 columns wide, 3 rows high
};

TEST_F(VideoTest, EachBorderStyleDrawsItsCharacters) {
  const StyleCase cases[] = {
      {0, {"    ", "    ", "    "}},
      {1, {"\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"}},
      {2, {"\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"}},
  };
  for (const auto& c : cases) {
    fill_screen_with_pattern();  // a blank frame must overwrite, not skip
    // A 4 x 3 box at row 2, column 3 leaves a single interior row of two cells; with style 0 even
    // the frame is drawn as blanks over the pattern.
    const BOX box{2, 3, 4, 3, 0x70, c.style};
    DrawBox(&box);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(text(2 + r, 3, 4), c.rows[r]) << "style " << c.style << " row " << r;
      for (int col = 3; col < 7; ++col) EXPECT_EQ(attr(2 + r, col), 0x70);
    }
  }
}

TEST_F(VideoTest, BoxTwoWideHasCornersOnlyOnTopAndBottom) {
  // The pattern shows any write beyond the box's two columns.
  fill_screen_with_pattern();
  const Cell right_neighbour = cell(1, 42);
  // Width 2 leaves no room for horizontal edges, so the top and bottom rows hold only the two
  // corners and the middle rows two vertical edges; the cell at column 42, just right of the box,
  // must keep its pattern letter.
  const BOX box{0, 40, 2, 4, 0x1F, 2};
  DrawBox(&box);
  EXPECT_EQ(text(0, 40, 2), "\xC9\xBB");
  EXPECT_EQ(text(1, 40, 2), "\xBA\xBA");
  EXPECT_EQ(text(2, 40, 2), "\xBA\xBA");
  EXPECT_EQ(text(3, 40, 2), "\xC8\xBC");
  EXPECT_EQ(cell(1, 42), right_neighbour);
}

// --- Video memory segment ----------------------------------------------------

TEST_F(VideoTest, DirectWritesGoToTheSegmentOfTheCurrentMode) {
  // For each mode, the segment direct writes must reach and the one that must stay as planted;
  // mode 7 uses one segment, modes 3 and 2 the other.
  struct {
    std::int8_t mode;
    std::uint16_t written;
    std::uint16_t other;
  } const cases[] = {{7, 0xB000, 0xB800}, {3, 0xB800, 0xB000}, {2, 0xB800, 0xB000}};
  for (const auto& c : cases) {
    SetVidMode(c.mode);
    // A marker at the same offset in the other segment catches a write that went to the wrong one.
    platform::video_cell(c.other, 3 * 80 + 5) = make_cell('-', 0x07);
    NWprintf(3, 5, 0x0F, "X");
    // VADDR.segment records the segment chosen by the last mode set.
    EXPECT_EQ(VADDR.segment, c.written);
    EXPECT_EQ(platform::video_cell(c.written, 3 * 80 + 5), make_cell('X', 0x0F)) << int(c.mode);
    EXPECT_EQ(platform::video_cell(c.other, 3 * 80 + 5), make_cell('-', 0x07)) << int(c.mode);
  }
}

TEST_F(VideoTest, MonochromeDisplayDrawsBoxesAtTheMonochromeSegment) {
  // Installing this backend replaces the fixture's one for the rest of the test.
  platform::HeadlessBackend mono(true);
  platform::install_backend(mono);
  const BOX box{0, 0, 3, 3, 0x0F, 1};
  DrawBox(&box);
  EXPECT_EQ(VADDR.segment, platform::kMonoSegment);
  EXPECT_EQ(platform::video_cell(platform::kMonoSegment, 0), make_cell(0xDA, 0x0F));
}

TEST_F(VideoTest, WritersThatDoNotSetTheSegmentUseTheLastOneSet) {
  SetVidMode(7);
  // ClearWindow, run after the switch to mode 3, must still write into the segment taken here, not
  // the displayed one.
  WINDOW* wnd = SetWndCoord(0, 0, 4, 3, 0);  // sets the monochrome segment
  SetWndAttr(wnd, 0x70, nullptr, 0x70);
  SetVidMode(3);
  platform::video_cell(platform::kMonoSegment, 0) = make_cell('m', 0x07);
  ClearWindow(wnd);
  EXPECT_EQ(platform::video_cell(platform::kMonoSegment, 0), make_cell(' ', 0x70));
  // The displayed screen keeps its untouched cell because the clear went to the other segment.
  EXPECT_EQ(cell(0, 0), make_cell(' ', kUntouchedAttr));
  RestoreWindow(wnd);
}

// --- Formatted writers -------------------------------------------------------

TEST_F(VideoTest, NWprintfRunsOnIntoTheNextRowWithoutClipping) {
  // Returns 1; the four characters start at column 78, so 1 and 2 spill onto row 4 at columns 0
  // and 1, and column 2 stays untouched.
  EXPECT_EQ(NWprintf(3, 78, 0x1E, "%s%d", "AB", 12), 1);
  EXPECT_EQ(cell(3, 78), make_cell('A', 0x1E));
  EXPECT_EQ(cell(3, 79), make_cell('B', 0x1E));
  EXPECT_EQ(cell(4, 0), make_cell('1', 0x1E));
  EXPECT_EQ(cell(4, 1), make_cell('2', 0x1E));
  EXPECT_EQ(cell(4, 2), make_cell(' ', kUntouchedAttr));
}

TEST_F(VideoTest, HighCharactersKeepTheAttributePassed) {
  // Bytes above 0x7F are written as characters in the given attribute, not taken as control or
  // attribute codes.
  NWprintf(0, 0, 0x1E,
           "\x80\xC9\xFF"
           "A");
  EXPECT_EQ(cell(0, 0), make_cell(0x80, 0x1E));
  EXPECT_EQ(cell(0, 1), make_cell(0xC9, 0x1E));
  EXPECT_EQ(cell(0, 2), make_cell(0xFF, 0x1E));
  EXPECT_EQ(cell(0, 3), make_cell('A', 0x1E));
}

TEST_F(VideoTest, FormattedTextIsCutAtNinetyNineCharacters) {
  // Of 150 characters only 99 are written: 80 fill row 0 and 19 run onto row 1, leaving column 19
  // of row 1 untouched.
  NWprintf(0, 0, 0x0F, "%s", std::string(150, 'W').c_str());
  EXPECT_EQ(text(0, 0, 80) + text(1, 0, 19), std::string(99, 'W'));
  EXPECT_EQ(cell(1, 19), make_cell(' ', kUntouchedAttr));
}

TEST_F(VideoTest, WprintfIsWindowRelativeAndDspWndTitleWritesOnTheTopBorder) {
  // Window at column 10, row 4; its interior starts at row 5, column 11, the origin Wprintf's row
  // and column are added to.
  WINDOW* wnd = SetWndCoord(10, 4, 20, 6, 0);
  EXPECT_EQ(Wprintf(wnd, 2, 3, 0x1F, "n=%03d", 7), 1);
  EXPECT_EQ(text(7, 14, 5), "n=007");  // (min_row + 2, min_col + 3)
  EXPECT_EQ(attr(7, 14), 0x1F);
  // The title goes onto the top border row 4, outside the interior Wprintf writes to.
  EXPECT_EQ(DspWndTitle(wnd, 12, 0x4F, "[%c]", 'T'), 1);
  EXPECT_EQ(text(4, 12, 3), "[T]");
  EXPECT_EQ(attr(4, 12), 0x4F);
  RestoreWindow(wnd);
}

// --- Windows -------------------------------------------------------------------

TEST_F(VideoTest, SetWndCoordFillsTheGeometry) {
  // Column 5, row 3, width 10, height 4: min_row and min_col are one past the top-left corner, (4,
  // 6), while max_row and max_col are the far border itself, 3 + 4 - 1 = 6 and 5 + 10 - 1 = 14.
  WINDOW* wnd = SetWndCoord(5, 3, 10, 4, 0);
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(wnd->min_row, 4);
  EXPECT_EQ(wnd->max_row, 6);
  EXPECT_EQ(wnd->min_col, 6);
  EXPECT_EQ(wnd->max_col, 14);
  // With the last argument 0 no save area is set up, so buf stays null.
  EXPECT_EQ(wnd->buf, nullptr);
  EXPECT_EQ(wnd->buf_sts, 0);
  RestoreWindow(wnd);
}

TEST_F(VideoTest, RestoreWindowPutsBackTheCellsUnderTheWindow) {
  fill_screen_with_pattern();
  const platform::ScreenCells before = platform::snapshot_screen();
  // 70 + 10 - 1 = 79 and 20 + 5 - 1 = 24 reach the last column and row; the final 1 asks for a
  // save area so RestoreWindow can put the pattern back.
  WINDOW* wnd = SetWndCoord(70, 20, 10, 5, 1);  // touches the right and bottom edges
  ASSERT_NE(wnd, nullptr);
  SetWndAttr(wnd, 0x1F, "T", 0x1E);
  DspWindow(wnd, 2);
  Wprintf(wnd, 0, 0, 0x1F, "inside");
  // The screen must have changed first, or the restore check below would prove nothing.
  ASSERT_NE(platform::snapshot_screen(), before);
  RestoreWindow(wnd);
  EXPECT_EQ(platform::snapshot_screen(), before);
}

TEST_F(VideoTest, WindowWithoutSaveAreaLeavesItsDrawingOnRestore) {
  WINDOW* wnd = SetWndCoord(0, 0, 5, 3, 0);
  SetWndAttr(wnd, 0x1F, nullptr, 0x1F);
  DspWindow(wnd, 1);
  RestoreWindow(wnd);
  EXPECT_EQ(cell(0, 0), make_cell(0xDA, 0x1F));
}

// Width -4 leaves nothing to save, so SetWndCoord returns null instead of a window.
TEST_F(VideoTest, WindowThatCannotHaveASaveAreaIsRefused) { EXPECT_EQ(SetWndCoord(0, 0, -4, 3, 1), nullptr); }

TEST_F(VideoTest, TitleIsCentredAndOneLongerThanTheInteriorIsRefused) {
  WINDOW* wnd = SetWndCoord(10, 2, 20, 5, 0);
  // t_col is the column where the title starts on the top border.
  EXPECT_EQ(SetWndAttr(wnd, 0x1F, "HELP", 0x1E), 1);
  EXPECT_EQ(wnd->t_col, 18);

  const std::string eighteen(18, 'e');
  // An 18-character title fills the interior, columns 11 to 28, so it starts at the interior's
  // first column.
  EXPECT_EQ(SetWndAttr(wnd, 0x1F, eighteen.c_str(), 0x1E), 1);
  EXPECT_EQ(wnd->t_col, 11);

  EXPECT_EQ(SetWndAttr(wnd, 0x1F, "HELP", 0x1E), 1);
  const std::string nineteen(19, 'n');
  // A 19-character title is refused with 0, and the window keeps its earlier title, column and
  // both colours rather than the 0x70 passed.
  EXPECT_EQ(SetWndAttr(wnd, 0x70, nineteen.c_str(), 0x70), 0);
  EXPECT_STREQ(wnd->title, "HELP");
  EXPECT_EQ(wnd->t_col, 18);
  EXPECT_EQ(wnd->color, 0x1F);
  EXPECT_EQ(wnd->title_clr, 0x1E);

  DspWindow(wnd, 1);
  // Drawn, the title sits on the top border between edge characters, in its own colour while the
  // border keeps the window's.
  EXPECT_EQ(text(2, 17, 6), "\xC4HELP\xC4");
  EXPECT_EQ(attr(2, 18), 0x1E);
  EXPECT_EQ(attr(2, 17), 0x1F);
  RestoreWindow(wnd);
}

TEST_F(VideoTest, TitleWithPercentSignIsShownAsWritten) {
  WINDOW* wnd = SetWndCoord(0, 0, 20, 3, 0);
  SetWndAttr(wnd, 0x1F, "100%s", 0x1E);
  DspWindow(wnd, 1);
  EXPECT_EQ(text(0, 8, 5), "100%s");
  RestoreWindow(wnd);
}

TEST_F(VideoTest, ClearWindowBlanksBorderAndInterior) {
  fill_screen_with_pattern();
  WINDOW* wnd = SetWndCoord(2, 1, 4, 3, 0);
  // Border and interior, rows 1 to 3 and columns 2 to 5, become blanks in the window attribute;
  // the pattern right of and below the window stays.
  SetWndAttr(wnd, 0x30, nullptr, 0x30);
  ClearWindow(wnd);
  for (int row = 1; row <= 3; ++row) {
    for (int col = 2; col <= 5; ++col) EXPECT_EQ(cell(row, col), make_cell(' ', 0x30));
  }
  EXPECT_NE(ch(1, 6), ' ');
  EXPECT_NE(ch(4, 2), ' ');
  RestoreWindow(wnd);
}

TEST_F(VideoTest, ScrollWindowDrawsThreeRowsBelowItsHeightAndASaveWindowCoversThem) {
  fill_screen_with_pattern();
  const platform::ScreenCells before = platform::snapshot_screen();
  // The documented way to keep the screen under a scrolling window.
  WINDOW* save = SetWndCoord(5, 2, 8, 4 + 3, 1);
  WINDOW* wnd = SetWndCoord(5, 2, 8, 4, 0);
  SetWndAttr(wnd, 0x1F, "S", 0x1E);
  DspScrollWnd(wnd);

  // With height 4 from row 2 the frame runs to row 8, 4 + 3 rows: the top with its title, two
  // interior rows, a divider at row 5, two more interior rows and the bottom; row 9 keeps its
  // pattern.
  const std::string across(6, '\xCD');
  const std::string inside = "\xBA      \xBA";
  EXPECT_EQ(text(2, 5, 8),
            "\xC9"
            "\xCD\xCD\xCDS\xCD\xCD"
            "\xBB");
  EXPECT_EQ(text(3, 5, 8), inside);
  EXPECT_EQ(text(4, 5, 8), inside);
  EXPECT_EQ(text(5, 5, 8), "\xCC" + across + "\xB9");
  EXPECT_EQ(text(6, 5, 8), inside);
  EXPECT_EQ(text(7, 5, 8), inside);
  EXPECT_EQ(text(8, 5, 8), "\xC8" + across + "\xBC");
  EXPECT_EQ(cell(9, 5), before[9 * 80 + 5]);

  // Restored in reverse order of creation: the scrolling window first, then the save window
  // holding the original cells.
  RestoreWindow(wnd);
  RestoreWindow(save);
  EXPECT_EQ(platform::snapshot_screen(), before);
}

// --- Help pop-up ----------------------------------------------------------------

TEST_F(VideoTest, HelpShowsTheLinesThatFitAndRestoresEverything) {
  fill_screen_with_pattern();
  const platform::ScreenCells before = platform::snapshot_screen();
  // The text attribute and cursor position set here must be back once the pop-up is gone.
  platform::set_text_attr(0x4E);
  SetCursor(20, 5);
  const char* const lines[] = {"Line zero", "Line one", "100% sure", "Line three"};
  // Colour 0x70, row 2, column 10, width 20, height 5, and 1 to hide the cursor while shown; the
  // frame spans rows 2 to 6, so three interior rows show three of the four lines.
  const HELP help{0x70, 2, 10, 20, 5, 1};
  // The extended key is queued first, so it is the one that closes the pop-up.
  hb.press_extended(59);
  hb.type("xy");  // typed ahead: discarded with the pop-up

  DisplayHelp(lines, &help);

  // What was on the screen while the pop-up waited for its key.
  EXPECT_EQ(hb.text_at(2, 10, 2), "\xDA\xC4");
  EXPECT_EQ(hb.text_at(3, 10, 20),
            "\xB3"
            "Line zero" +
                std::string(9, ' ') + "\xB3");
  EXPECT_EQ(hb.text_at(4, 11, 8), "Line one");
  EXPECT_EQ(hb.text_at(5, 11, 9), "100% sure");
  EXPECT_EQ(hb.text_at(6, 10, 20), "\xC0" + std::string(18, '\xC4') + "\xD9");
  EXPECT_EQ(hb.attr_at(4, 11), 0x70);
  EXPECT_FALSE(hb.presented_cursor_visible());

  // Afterwards the displayed screen equals the snapshot, the key queue is empty, and cursor
  // visibility, text attribute and cursor position are as before.
  EXPECT_EQ(platform::snapshot_screen(), before);
  EXPECT_EQ(hb.keys_left(), 0u);
  EXPECT_TRUE(platform::bios_cursor_visible());
  EXPECT_EQ(platform::text_attr(), 0x4E);
  EXPECT_EQ(GetRow(), 20);
  EXPECT_EQ(GetCol(), 5);
}

TEST_F(VideoTest, HelpThatCannotHaveAWindowShowsNothingAndTakesNoKey) {
  fill_screen_with_pattern();
  const platform::ScreenCells before = platform::snapshot_screen();
  platform::set_text_attr(0x4E);
  SetCursor(7, 9);
  const char* const lines[] = {"never shown"};
  // Width -3 gives no window, so DisplayHelp returns at once: the queued k stays unread and
  // nothing on screen or cursor changes.
  const HELP help{0x70, 2, 10, -3, 5, 1};
  hb.type("k");

  DisplayHelp(lines, &help);

  EXPECT_EQ(platform::snapshot_screen(), before);
  EXPECT_EQ(hb.keys_left(), 1u);
  EXPECT_TRUE(platform::bios_cursor_visible());
  EXPECT_EQ(platform::text_attr(), 0x4E);
  EXPECT_EQ(GetRow(), 7);
  EXPECT_EQ(GetCol(), 9);
}

// --- What the operator sees while the program waits --------------------------

// Each case draws a 6 x 4 frame at row 2, column 3 in one colour over a
// patterned screen and waits for a key; what was presented then is checked.
// The colour is not the pattern's 0x07, so a cell drawn or filled in any
// other colour than the window's shows.
constexpr std::uint8_t kShownColor = 0x1E;

// Column 3, row 2, 6 wide and 4 high, no save area, with frame and title both in kShownColor.
WINDOW* shown_window() {
  WINDOW* wnd = SetWndCoord(3, 2, 6, 4, 0);
  SetWndAttr(wnd, kShownColor, nullptr, kShownColor);
  return wnd;
}

void window_in_style(std::int16_t style) {
  WINDOW* wnd = shown_window();
  DspWindow(wnd, style);
  platform::get_key();
  RestoreWindow(wnd);
}

// Two interior lines "1111" and "2222", scrolled by one line.
void window_scrolled(std::int16_t direct) {
  WINDOW* wnd = shown_window();
  DspWindow(wnd, 1);
  Wprintf(wnd, 0, 0, kShownColor, "1111");
  Wprintf(wnd, 1, 0, kShownColor, "2222");
  // One line up moves 2222 into the first interior row; one line down moves 1111 into the second;
  // the freed row must be blank in kShownColor.
  ScrollWnd(wnd, direct, 1);
  platform::get_key();
  RestoreWindow(wnd);
}

void help_with_cursor(std::int16_t cursor) {
  const char* const lines[] = {"help", "line"};
  const HELP help{kShownColor, 2, 3, 6, 4, cursor};
  DisplayHelp(lines, &help);
}

struct ShownCase {
  const char* name;
  void (*show)();
  std::vector<std::string> rows;  // the frame's 4 rows, every cell in kShownColor
  bool cursor_visible;
};

// gtest calls this PrintTo to print a failing case by its name instead of its bytes.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> single_line_frame(const std::string& first_line, const std::string& second_line) {
  return {"\xDA\xC4\xC4\xC4\xC4\xBF", "\xB3" + first_line + "\xB3", "\xB3" + second_line + "\xB3",
          "\xC0\xC4\xC4\xC4\xC4\xD9"};
}

// Each case's lambda captures nothing, so it converts to the plain function pointer show.
const ShownCase kShownCases[] = {
    {"BlankBorderWindow", [] { window_in_style(0); }, {"      ", "      ", "      ", "      "}, true},
    {"SingleLineWindow", [] { window_in_style(1); }, single_line_frame("    ", "    "), true},
    {"DoubleLineWindow",
     [] { window_in_style(2); },
     {"\xC9\xCD\xCD\xCD\xCD\xBB", "\xBA    \xBA", "\xBA    \xBA", "\xC8\xCD\xCD\xCD\xCD\xBC"},
     true},
    {"ScrollUpBringsInABlankLineInTheWindowColour", [] { window_scrolled(kScrollUp); },
     single_line_frame("2222", "    "), true},
    {"ScrollDownBringsInABlankLineInTheWindowColour", [] { window_scrolled(kScrollDown); },
     single_line_frame("    ", "1111"), true},
    {"HelpThatHidesTheCursor", [] { help_with_cursor(1); }, single_line_frame("help", "line"), false},
    {"HelpThatLeavesTheCursor", [] { help_with_cursor(0); }, single_line_frame("help", "line"), true},
};

// Derives from VideoTest so each parameterised case gets the headless backend and its helpers.
class ScreenWhileWaitingTest : public VideoTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ScreenWhileWaitingTest, ShowsTheseCellsInOneColourAndTheCursorAsAsked) {
  fill_screen_with_pattern();
  // One key is queued, and each show routine must read exactly that one, as keys_left checks.
  hb.type("k");
  GetParam().show();
  ASSERT_EQ(hb.keys_left(), 0u);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(hb.text_at(2 + r, 3, 6), GetParam().rows[r]) << "row " << r;
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(hb.attr_at(2 + r, 3 + c), kShownColor) << "row " << r << " col " << c;
    }
  }
  EXPECT_EQ(hb.presented_cursor_visible(), GetParam().cursor_visible);
}

// Each instantiated test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Toolkit, ScreenWhileWaitingTest, ::testing::ValuesIn(kShownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- BIOS-based routines -----------------------------------------------------------

TEST_F(VideoTest, FillBoxScrollsTheRectangleUpOrBlanksItAll) {
  // FillBox covers columns 0 to 7 of rows 2 to 4, so the xx at columns 8 and 9 never moves.
  put_text(2, 0, "row2row2xx");
  put_text(3, 0, "row3row3xx");
  put_text(4, 0, "row4row4xx");
  // With 1 the rectangle scrolls up one row and the freed bottom row is blanked in 0x30; with 0
  // the whole rectangle is blanked.
  FillBox(0x30, 2, 0, 4, 7, 1);
  EXPECT_EQ(text(2, 0, 10), "row3row3xx");
  EXPECT_EQ(text(3, 0, 10), "row4row4xx");
  EXPECT_EQ(text(4, 0, 10), "        xx");
  EXPECT_EQ(attr(4, 0), 0x30);

  FillBox(0x17, 2, 0, 4, 7, 0);
  for (int row = 2; row <= 4; ++row) EXPECT_EQ(text(row, 0, 10), "        xx");
  EXPECT_EQ(attr(2, 7), 0x17);
}

TEST_F(VideoTest, ClrDnBlanksFromTheRowToTheBottomAndClrScrEverything) {
  fill_screen_with_pattern();
  const Cell above = cell(19, 79);
  ClrDn(20, 0x17);
  EXPECT_EQ(cell(19, 79), above);
  for (int row = 20; row <= 24; ++row) EXPECT_EQ(text(row, 0, 80), std::string(80, ' '));
  EXPECT_EQ(attr(24, 79), 0x17);

  ClrScr(0x1F);
  for (int i = 0; i < platform::kScreenCells; ++i)
    ASSERT_EQ(platform::displayed_cells()[i], make_cell(' ', 0x1F));
}

TEST_F(VideoTest, ScrollWndMovesOnlyTheInterior) {
  // 6 x 5 window at the top-left: border on rows 0 and 4 and columns 0 and 5, interior rows 1 to
  // 3.
  WINDOW* wnd = SetWndCoord(0, 0, 6, 5, 0);
  SetWndAttr(wnd, 0x1F, nullptr, 0x1F);
  DspWindow(wnd, 1);
  put_text(1, 1, "1111", 0x1F);
  put_text(2, 1, "2222", 0x1F);
  put_text(3, 1, "3333", 0x1F);
  const std::string top = text(0, 0, 6);
  const std::string bottom = text(4, 0, 6);

  ScrollWnd(wnd, kScrollUp, 1);
  EXPECT_EQ(text(1, 0, 6),
            "\xB3"
            "2222\xB3");
  EXPECT_EQ(text(2, 0, 6),
            "\xB3"
            "3333\xB3");
  EXPECT_EQ(text(3, 0, 6), "\xB3    \xB3");

  // From 2222, 3333 and a blank row, two rows down puts 2222 on row 3, pushes 3333 out and blanks
  // rows 1 and 2.
  ScrollWnd(wnd, kScrollDown, 2);
  EXPECT_EQ(text(1, 0, 6), "\xB3    \xB3");
  EXPECT_EQ(text(2, 0, 6), "\xB3    \xB3");
  EXPECT_EQ(text(3, 0, 6),
            "\xB3"
            "2222\xB3");

  ScrollWnd(wnd, 5, 1);  // not a scroll service: nothing happens
  EXPECT_EQ(text(3, 0, 6),
            "\xB3"
            "2222\xB3");
  EXPECT_EQ(text(0, 0, 6), top);
  EXPECT_EQ(text(4, 0, 6), bottom);
  RestoreWindow(wnd);
}

TEST_F(VideoTest, ChgAttrRecoloursCellsAndKeepsTheirCharacters) {
  put_text(10, 5, "Hel\xDBo", 0x07);
  SetCursor(10, 5);
  // From the cursor at column 5, four cells, columns 5 to 8, take 0x70; the cursor ends at column
  // 9 just past them and the text attribute becomes 0x70.
  ChgAttr(4, 0x70);
  EXPECT_EQ(text(10, 5, 5), "Hel\xDBo");
  for (int col = 5; col <= 8; ++col) EXPECT_EQ(attr(10, col), 0x70);
  EXPECT_EQ(attr(10, 9), 0x07);
  EXPECT_EQ(platform::text_attr(), 0x70);
  EXPECT_EQ(GetRow(), 10);
  EXPECT_EQ(GetCol(), 9);
}

TEST_F(VideoTest, SelectBarSpansTheInteriorWidthOnAnAbsoluteRow) {
  WINDOW* wnd = SetWndCoord(5, 2, 10, 8, 0);
  put_text(7, 5, "abcdefghijkl", 0x07);
  DspSelectBar(wnd, 7, 1, 0x70);  // from min_col + 1 = 7, width - 2 = 8 cells
  EXPECT_EQ(text(7, 5, 12), "abcdefghijkl");
  EXPECT_EQ(attr(7, 6), 0x07);
  for (int col = 7; col <= 14; ++col) EXPECT_EQ(attr(7, col), 0x70) << col;
  EXPECT_EQ(attr(7, 15), 0x07);
  // The cursor is left at the bar's first cell.
  EXPECT_EQ(GetRow(), 7);
  EXPECT_EQ(GetCol(), 7);

  RmvSelectBar(wnd, 7, 1, 0x07);
  for (int col = 7; col <= 14; ++col) EXPECT_EQ(attr(7, col), 0x07) << col;
  RestoreWindow(wnd);
}

TEST_F(VideoTest, InputBarPaintsBlanksAndLeavesTheCursorAtItsStart) {
  put_text(3, 0, "0123456789AB", 0x07);
  // Five cells from row 3, column 4, columns 4 to 8, become blanks in 0x70; column 9 keeps its
  // character and attribute.
  DspIpBar(3, 4, 5, 0x70);
  EXPECT_EQ(text(3, 0, 12), "0123     9AB");
  EXPECT_EQ(attr(3, 4), 0x70);
  EXPECT_EQ(attr(3, 8), 0x70);
  EXPECT_EQ(attr(3, 9), 0x07);
  EXPECT_EQ(GetRow(), 3);
  EXPECT_EQ(GetCol(), 4);
}

TEST_F(VideoTest, CellAtTheCursorIsReadAndWrittenWithoutMovingIt) {
  SetCursor(12, 40);
  // The high byte passes through a signed int8_t; read back as uint8_t it is 0xB1 again.
  PrtChar(static_cast<std::int8_t>(0xB1), 0x9E);
  EXPECT_EQ(cell(12, 40), make_cell(0xB1, 0x9E));
  EXPECT_EQ(static_cast<std::uint8_t>(ReadChar()), 0xB1);
  EXPECT_EQ(static_cast<std::uint8_t>(ReadAttr()), 0x9E);
  EXPECT_EQ(GetRow(), 12);
  EXPECT_EQ(GetCol(), 40);
}

// The expected offsets match (maxlen - length) / 2 truncated toward zero: abc in 10 gives 7 / 2 =
// 3, abcd in 9 gives 5 / 2 = 2, 13 characters in 10 give -3 / 2 = -1, and 11 characters give -1 /
// 2 = 0.
TEST(CtrText, CentresAndGoesNegativeForLongText) {
  struct {
    const char* text;
    std::int16_t maxlen;
    std::int16_t offset;
  } const cases[] = {
      {"abc", 10, 3},        {"abcdefghijklm", 10, -1}, {"", 10, 5},
      {"abcdefghij", 10, 0}, {"abcdefghijk", 10, 0},    {"abcd", 9, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CtrText(c.text, c.maxlen), c.offset) << c.text << "/" << c.maxlen;
}

}  // namespace
