// The exact bytes of the term writer's frames. What they show on a terminal
// emulator, for every capability set, is checked in
// tests/e2e/term_writer_on_terminals_test.cpp.
#include "platform/term_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace platform {
namespace {

// PC attribute bytes: the low nibble is the foreground, the next three bits the background, and
// the top bit blink. 0x02 is green on black, 0x1F bright white on blue, 0x1E yellow on blue.
constexpr std::uint8_t kGreen = 0x02;
constexpr std::uint8_t kWhiteOnBlue = 0x1F;
constexpr std::uint8_t kYellowOnBlue = 0x1E;

// No capability beyond cursor addressing: what every terminal understands.
constexpr TerminalCapabilities kPlain{};
// xterm-256color: background colour erase, erase and repeat characters.
constexpr TerminalCapabilities kXterm{.cursor_addressing = true,
                                      .colors = ColorMode::sixteen_colors,
                                      .background_color_erase = true,
                                      .erase_characters = true,
                                      .repeat_character = true};

// Terminal rows and columns count from 1 while screen cells count from 0, so cup(row + 1, col + 1)
// addresses cell (row, col).
std::string cup(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// Cells are stored row-major, kCols to a row.
int index_of(int row, int col) { return row * kCols + col; }

ScreenCells blank_screen(std::uint8_t attr = kGreen) {
  ScreenCells cells;
  cells.fill(make_cell(' ', attr));
  return cells;
}

void put_text(ScreenCells& cells, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char ch : text) cells[index_of(row, col++)] = make_cell(static_cast<std::uint8_t>(ch), attr);
}

// A writer that has painted a green blank screen with the cursor at the top left.
class PaintedWriter : public ::testing::Test {
 protected:
  // The first frame paints everything, so each test starts from a writer that already knows the
  // screen and cursor. Later frames then send only differences.
  void SetUp() override { writer.frame(cells, home); }

  std::string frame() { return writer.frame(cells, home); }

  TermWriter writer{kPlain};
  ScreenCells cells = blank_screen();
  CursorState home{0, 0, true};
};

// Without background colour erase, a clear leaves blanks in the terminal's default colours. The
// writer clears only to reset, then writes all 2000 blanks in green. The frame ends by moving home
// and showing the cursor, since the terminal's cursor state is not yet known.
TEST(TermWriterRepaint, WithoutBackgroundColourEraseTheFirstFrameClearsAndPaintsEveryCell) {
  TermWriter writer(kPlain);
  std::string expected = "\x1b[0m\x1b[H\x1b[2J\x1b[32;40m";
  for (int row = 0; row < kRows; ++row) {
    if (row > 0) expected += "\r\n";  // from the last column of a row to the next row
    expected += std::string(kCols, ' ');
  }
  expected += "\x1b[H\x1b[?25h";
  EXPECT_EQ(writer.frame(blank_screen(), {0, 0, true}), expected);
}

// With background colour erase, the writer selects the commonest blank's colour and clears, so
// only HELLO and the yellow ! remain to write. The ! needs only foreground 93, because background
// 44 is already selected.
TEST(TermWriterRepaint, WithBackgroundColourEraseAClearInTheCommonestBlankLeavesOnlyTheRest) {
  ScreenCells cells = blank_screen(kWhiteOnBlue);
  put_text(cells, 10, 10, "HELLO", kWhiteOnBlue);
  put_text(cells, 10, 15, "!", kYellowOnBlue);

  TermWriter writer(kXterm);
  EXPECT_EQ(writer.frame(cells, {0, 0, false}),
            "\x1b[0;97;44m\x1b[H\x1b[2J" + cup(11, 11) + "HELLO\x1b[93m!\x1b[H\x1b[?25l");

  // The same screen drawn over the first costs nothing; cleared to green, it is a clear again.
  EXPECT_EQ(writer.frame(cells, {0, 0, false}), "");
  // Every cell changed to green blanks, so one clear is cheaper than rewriting; the cursor is
  // already home and hidden, so nothing follows the clear.
  EXPECT_EQ(writer.frame(blank_screen(), {0, 0, false}), "\x1b[32;40m\x1b[H\x1b[2J");
}

// The blue screen drawn over green must be written blank by blank, all kScreenCells of them, with
// no clear anywhere in the output.
TEST(TermWriterRepaint, WithoutBackgroundColourEraseColouredBlanksAreNeverLeftToAClear) {
  ScreenCells cells = blank_screen(kWhiteOnBlue);
  TermWriter writer(kPlain);
  writer.frame(blank_screen(), {0, 0, false});
  const std::string out = writer.frame(cells, {0, 0, false});
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), kScreenCells);
}

// A second identical frame also sends nothing, which shows the writer keeps its own copy of what
// the terminal displays.
TEST_F(PaintedWriter, UnchangedFrameSendsNothing) {
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(frame(), "");
}

// Cell (2,5) is terminal position (3,6). After the glyph, the cursor is sent back home because the
// requested cursor is (0,0).
TEST_F(PaintedWriter, OneChangedCellIsPositionColourAndGlyph) {
  put_text(cells, 2, 5, "A", kWhiteOnBlue);
  EXPECT_EQ(frame(), cup(3, 6) + "\x1b[97;44mA\x1b[H");
}

TEST_F(PaintedWriter, AdjacentChangesFormOneSpan) {
  put_text(cells, 2, 5, "AB", kWhiteOnBlue);
  EXPECT_EQ(frame(), cup(3, 6) + "\x1b[97;44mAB\x1b[H");
}

// B at (9,40) needs the blue that A already selected, so only the move is sent before it, and C
// switches to green. Writing D at (0,0) leaves the cursor at column 1, so one CR brings it home.
TEST_F(PaintedWriter, ColourIsSentOnlyWhenItChanges) {
  put_text(cells, 2, 5, "A", kWhiteOnBlue);
  put_text(cells, 9, 40, "B", kWhiteOnBlue);
  put_text(cells, 9, 41, "C", kGreen);
  EXPECT_EQ(frame(), cup(3, 6) + "\x1b[97;44mA" + cup(10, 41) + "B\x1b[32;40mC\x1b[H");
  put_text(cells, 0, 0, "D", kGreen);
  EXPECT_EQ(frame(), "D\r") << "green is still selected, the cursor was there";
}

// Only what changes is sent; whatever has to be switched off needs a reset.
TEST(TermWriterColours, AColourChangeSendsOnlyTheParametersThatChange) {
  // Worked cases: 0x1F to 0x1E changes only the foreground, to 93. 0x8C to 0x0C drops blink, which
  // takes reset 0 and both colours again. In eight colours, 0x17 to 0x1F adds only bold. In
  // monochrome, 0x0F to 0x07 drops bold, leaving just the reset.
  const struct {
    ColorMode mode;
    std::uint8_t from;
    std::uint8_t to;
    const char* sgr;
  } cases[] = {
      {ColorMode::sixteen_colors, 0x1F, 0x1E, "\x1b[93m"},
      {ColorMode::sixteen_colors, 0x1E, 0x4E, "\x1b[41m"},
      {ColorMode::sixteen_colors, 0x02, 0x8C, "\x1b[91;5m"},
      {ColorMode::sixteen_colors, 0x8C, 0x0C, "\x1b[0;91;40m"},
      {ColorMode::eight_colors, 0x1F, 0x1E, "\x1b[33m"},
      {ColorMode::eight_colors, 0x17, 0x1F, "\x1b[1m"},
      {ColorMode::eight_colors, 0x1E, 0x16, "\x1b[0;33;44m"},
      {ColorMode::monochrome, 0x07, 0x0F, "\x1b[1m"},
      {ColorMode::monochrome, 0x0F, 0x07, "\x1b[0m"},
      {ColorMode::monochrome, 0x01, 0x70, "\x1b[0;7m"},
  };
  for (const auto& c : cases) {
    TermWriter writer({.cursor_addressing = true, .colors = c.mode});
    ScreenCells cells;
    cells.fill(make_cell('a', c.from));
    // The first frame paints all 'a' with the cursor at (5,1). Only that cell then changes, and
    // the requested cursor (5,2) is where writing the glyph leaves it, so no move is sent.
    writer.frame(cells, {5, 1, true});
    put_text(cells, 5, 1, "b", c.to);
    EXPECT_EQ(writer.frame(cells, {5, 2, true}), std::string(c.sgr) + "b")
        << std::hex << int(c.from) << " to " << int(c.to);
  }
}

// Each step starts where the previous one left the cursor. Right moves use CSI n C, short left
// moves use backspaces, and the next row's column 0 uses CR LF, or plain LF when already in column
// 0. Upward moves use CSI n A. A row-only CSI n H reaches column 0 from far away, and full
// addressing is used where nothing shorter works.
TEST_F(PaintedWriter, TheCursorTakesTheShortestMove) {
  const struct {
    CursorState cursor;
    std::string expected;
  } steps[] = {
      {{0, 5, true}, "\x1b[5C"},     {{0, 3, true}, "\b\b"},      {{1, 0, true}, "\r\n"},
      {{3, 0, true}, "\n\n"},        {{3, 40, true}, "\x1b[40C"}, {{1, 40, true}, "\x1b[2A"},
      {{24, 79, true}, cup(25, 80)}, {{20, 0, true}, "\x1b[21H"}, {{0, 0, true}, "\x1b[H"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(writer.frame(cells, step.cursor), step.expected)
        << "cursor " << step.cursor.row << "," << step.cursor.col;
  }
}

// Between the changed A and B, unchanged gap cells are rewritten only when their UTF-8 bytes cost
// less than the move; a tie goes to the move. A gap in another colour is jumped unless it is blank
// and its background matches.
TEST_F(PaintedWriter, ShortGapOfCellsThePenWritesIsRewrittenInsteadOfJumpedOver) {
  const struct {
    std::string gap;  // code page 437 bytes between the two changes
    std::uint8_t gap_attr;
    std::string expected_middle;
  } cases[] = {
      {"xxx", kWhiteOnBlue, "xxx"},       // 3 bytes beat the 4-byte move
      {"xxxx", kWhiteOnBlue, "\x1b[4C"},  // 4 bytes do not
      {"\xCD", kWhiteOnBlue, "\x1b[C"},   // a 3-byte box line does not beat 3 bytes
      {"xx", kYellowOnBlue, "\x1b[2C"},   // would need colour changes
      {"  ", kYellowOnBlue, "  "},        // but a blank shows only its background
  };
  for (const auto& c : cases) {
    TermWriter writer(kPlain);
    ScreenCells cells = blank_screen();
    put_text(cells, 2, 5, "a" + c.gap + "b", c.gap_attr);
    writer.frame(cells, {0, 0, true});
    put_text(cells, 2, 5, "A", kWhiteOnBlue);
    put_text(cells, 2, 6 + static_cast<int>(c.gap.size()), "B", kWhiteOnBlue);
    const std::string out = writer.frame(cells, {0, 0, true});
    // Takes exactly what was sent between the A and the B.
    EXPECT_EQ(out.substr(out.find('A') + 1, out.find('B') - out.find('A') - 1), c.expected_middle)
        << "gap \"" << c.gap << "\"";
  }
}

// With repeat, one glyph plus CSI 29 b covers a 30-cell run, but box lines are never repeated and
// short runs are cheaper written out. Blank runs use CSI n X only with erase_characters; otherwise
// they are written as spaces.
TEST(TermWriterRuns, ARunOfOneCharacterIsRepeatedOrErasedWhereTheTerminalCan) {
  const TerminalCapabilities linux_console{.cursor_addressing = true,
                                           .colors = ColorMode::eight_colors,
                                           .background_color_erase = true,
                                           .erase_characters = true};
  const struct {
    const char* what;
    TerminalCapabilities caps;
    std::uint8_t ch;
    int length;
    std::uint8_t attr;
    std::string expected;  // after the move to row 3, column 5
  } cases[] = {
      {"letter, repeat", kXterm, '=', 30, kWhiteOnBlue, "\x1b[97;44m=\x1b[29b"},
      // Some terminals repeat only a plain ASCII character: tmux ignores the
      // repeat after a UTF-8 one.
      {"box line, never repeated", kXterm, 0xC4, 5, kWhiteOnBlue, "\x1b[97;44m─────"},
      {"box line, no repeat", linux_console, 0xC4, 3, kWhiteOnBlue, "\x1b[1;37;44m───"},
      {"short run, cheaper written", kXterm, 'x', 4, kGreen, "xxxx"},
      {"blanks, erase", kXterm, ' ', 30, kWhiteOnBlue, "\x1b[97;44m\x1b[30X"},
      {"blanks, erase without repeat", linux_console, ' ', 30, kWhiteOnBlue, "\x1b[1;37;44m\x1b[30X"},
      {"blanks, no erase: written", kPlain, ' ', 6, kWhiteOnBlue, "\x1b[97;44m      "},
  };
  for (const auto& c : cases) {
    TermWriter writer(c.caps);
    ScreenCells cells = blank_screen();
    put_text(cells, 2, 4, "z", kGreen);
    writer.frame(cells, {2, 5, true});
    for (int col = 5; col < 5 + c.length; ++col) cells[index_of(2, col)] = make_cell(c.ch, c.attr);
    put_text(cells, 2, 4, " ", kGreen);  // the run is sent after a green cell to its left
    const std::string out = writer.frame(cells, {2, 5, true});
    // The z cell turning blank is sent first, as backspace and space from the cursor at column 5,
    // which leaves the cursor at column 5 for the run.
    EXPECT_EQ(out.substr(0, 2), "\b ") << c.what;
    EXPECT_EQ(out.substr(2, c.expected.size()), c.expected) << c.what << ": " << out;
  }
}

// After Z at (24,79), the cursor still stands on that cell, which matches the requested corner, so
// no move follows. XY then needs one backspace back to column 78.
TEST_F(PaintedWriter, BottomRightCellLeavesTheCursorOnTheLastColumn) {
  const CursorState corner{24, 79, true};
  put_text(cells, 24, 79, "Z", kWhiteOnBlue);
  EXPECT_EQ(writer.frame(cells, corner), cup(25, 80) + "\x1b[97;44mZ");
  put_text(cells, 24, 78, "XY", kWhiteOnBlue);
  EXPECT_EQ(writer.frame(cells, corner), "\bXY");
  put_text(cells, 24, 79, "Q", kWhiteOnBlue);
  EXPECT_EQ(writer.frame(cells, corner), "Q") << "autowrap off: the cursor stayed on (25,80)";
}

// Every byte, including NUL, BEL, ESC and the C1 introducer 0x9B, goes out as its code page 437
// glyph, so cell contents never reach the terminal as control codes.
TEST_F(PaintedWriter, ControlBytesInCellsReachTheTerminalOnlyAsGlyphs) {
  const std::uint8_t nasty[] = {0x00, 0x07, 0x08, 0x0A, 0x0D, 0x1B, 0x7F, 0x9B, 0x85, 0xFF};
  for (int i = 0; i < 10; ++i) cells[index_of(12, 20 + i)] = make_cell(nasty[i], kWhiteOnBlue);
  const std::string out = frame();

  const std::string move = cup(13, 21) + "\x1b[97;44m";
  ASSERT_TRUE(out.starts_with(move)) << out;
  // Strips the leading move and colour and the trailing three-byte home move.
  const std::string text = out.substr(move.size(), out.size() - move.size() - 3);
  EXPECT_EQ(text, " •◘◙♪←⌂¢à\u00A0");
  EXPECT_TRUE(out.ends_with("\x1b[H"));
}

// forget_terminal_state makes the writer resend cursor position, cursor visibility and a full
// reset-based colour before each is next used. Cell contents already sent are still taken as
// shown.
TEST_F(PaintedWriter, ForgottenStateIsSentAgainBeforeUse) {
  writer.forget_terminal_state();
  EXPECT_EQ(frame(), "\x1b[H\x1b[?25h") << "cells are known, the cursor is not";

  writer.forget_terminal_state();
  put_text(cells, 2, 5, "A", kGreen);
  EXPECT_EQ(frame(), cup(3, 6) + "\x1b[0;32;40mA\x1b[H\x1b[?25h");
}

// last_frame on a screen cleared to one attribute resets colours and clears, leaving the terminal
// in its own colours. A screen with text is drawn as an ordinary frame would be, here with a clear
// in blue, the commonest blank's colour.
TEST(TermWriterEnd, AProgramEndingOnAClearedScreenLeavesItInTheTerminalsOwnColours) {
  TermWriter writer(kXterm);
  ScreenCells cells = blank_screen(kWhiteOnBlue);
  put_text(cells, 3, 3, "MENU", kWhiteOnBlue);
  writer.frame(cells, {0, 0, false});

  EXPECT_EQ(writer.last_frame(blank_screen(kGreen), {0, 0, true}), "\x1b[0m\x1b[H\x1b[2J\x1b[?25h");

  TermWriter ending_on_text(kXterm);
  ending_on_text.frame(blank_screen(), {0, 0, true});
  EXPECT_EQ(ending_on_text.last_frame(cells, {0, 0, true}), "\x1b[97;44m\x1b[H\x1b[2J\x1b[4;4HMENU\x1b[H")
      << "a screen with text stays as it is";
}

// Between programs: the cleared screen and the return prompt keep a light
// terminal light. One cell in another attribute brings back the PC's black.
TEST(TermWriterColours, AScreenInPlainGreyAndWhiteOnlyIsInTheTerminalsOwnColours) {
  // Attributes 0x0F and 0x07 are drawn in the terminal's own colours, with a reset in place of
  // explicit colours and bold for 0x0F. Once the blue ! appears, blanks are painted black
  // explicitly. Press, a and ! fill 7 cells, so all other 1993 cells are sent again as spaces.
  TermWriter writer(kPlain);
  ScreenCells cells = blank_screen(0x0F);
  EXPECT_EQ(writer.frame(cells, {0, 0, true}), "\x1b[0m\x1b[H\x1b[2J\x1b[?25h");
  put_text(cells, 24, 20, "Press", 0x0F);
  put_text(cells, 24, 26, "a", 0x07);
  EXPECT_EQ(writer.frame(cells, {0, 0, true}), cup(25, 21) + "\x1b[1mPress \x1b[0ma\x1b[H");

  put_text(cells, 10, 10, "!", kWhiteOnBlue);
  const std::string out = writer.frame(cells, {0, 0, true});
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), kScreenCells - 7) << "every blank painted black";
}

// Foregrounds 0 to 7 map to 30 to 37 and 8 to 15 to 90 to 97; backgrounds map to 40 to 47 with the
// PC's blue and red bits swapped against ANSI; the top bit adds blink 5. For example, 0x4E gives
// 93 on 41.
TEST(TermWriterColours, SixteenColoursMapPcColoursToAnsi) {
  const struct {
    std::uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x0F, "\x1b[0;97;40m"}, {0x1F, "\x1b[0;97;44m"},   {0x1E, "\x1b[0;93;44m"},
      {0x70, "\x1b[0;30;47m"},   {0x4E, "\x1b[0;93;41m"}, {0x36, "\x1b[0;33;46m"},   {0x25, "\x1b[0;35;42m"},
      {0x8C, "\x1b[0;91;40;5m"}, {0x00, "\x1b[0;30;40m"}, {0xFF, "\x1b[0;97;47;5m"},
  };
  const TermWriter writer(kPlain);
  for (const auto& c : cases) EXPECT_EQ(writer.sgr(c.attr), c.sgr) << std::hex << int(c.attr);
}

// Eight colours have no bright foregrounds, so 8 to 15 become bold plus the base colour. For
// example, 0xF9 gives bold 34 on 47 with blink 5.
TEST(TermWriterColours, EightColoursShowBrightForegroundsAsBoldAndBrightBackgroundsAsTheirBase) {
  const struct {
    std::uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x0F, "\x1b[0;1;37;40m"},   {0x1E, "\x1b[0;1;33;44m"},
      {0x70, "\x1b[0;30;47m"}, {0x8C, "\x1b[0;1;31;40;5m"}, {0xF9, "\x1b[0;1;34;47;5m"},
  };
  const TermWriter writer({.cursor_addressing = true, .colors = ColorMode::eight_colors});
  for (const auto& c : cases) EXPECT_EQ(writer.sgr(c.attr), c.sgr) << std::hex << int(c.attr);
}

// Intensity gives bold, foreground 1 underline, a non-black background such as in 0x1F or 0x70
// reverse, and the top bit blink. For 0x00 and 0x77 the glyph does not show, so the A is never
// sent.
TEST(TermWriterColours, MonochromeUsesOnlyBoldUnderlineBlinkAndReverse) {
  const struct {
    std::uint8_t attr;
    const char* sgr;
    bool blank;
  } cases[] = {
      {0x07, "\x1b[0m", false},     {0x02, "\x1b[0m", false},     {0x0F, "\x1b[0;1m", false},
      {0x01, "\x1b[0;4m", false},   {0x09, "\x1b[0;1;4m", false}, {0x70, "\x1b[0;7m", false},
      {0x1F, "\x1b[0;1;7m", false}, {0x87, "\x1b[0;5m", false},   {0xF0, "\x1b[0;5;7m", false},
      {0x00, "\x1b[0m", true},      {0x77, "\x1b[0;7m", true},    {0x08, "\x1b[0;1m", false},
  };
  for (const auto& c : cases) {
    TermWriter writer({.cursor_addressing = true, .colors = ColorMode::monochrome});
    EXPECT_EQ(writer.sgr(c.attr), c.sgr) << std::hex << int(c.attr);
    ScreenCells cells = blank_screen();
    writer.frame(cells, {0, 0, true});
    put_text(cells, 0, 0, "A", c.attr);
    const std::string out = writer.frame(cells, {0, 1, true});
    EXPECT_EQ(out.find('A') == std::string::npos, c.blank) << std::hex << int(c.attr) << " " << out;
  }
}

// A window of 24 lines shows rows 1 to 24; a cursor on row 0 shows on the top line.
TEST(TermWriterRows, FromTheSecondRowEveryRowShowsOneLineUp) {
  // show_rows_from(1) puts screen row r on terminal line r. Row 0 is never drawn, and a cursor on
  // row 0 goes to the top line. That top line is also where row 1 column 0 appears, so the last
  // frame sends nothing.
  TermWriter writer(kXterm);
  writer.show_rows_from(1);
  ScreenCells cells = blank_screen();
  put_text(cells, 0, 0, "HIDDEN", kGreen);
  put_text(cells, 1, 2, "SECOND", kGreen);
  put_text(cells, 24, 0, "LAST", kGreen);
  EXPECT_EQ(writer.frame(cells, {24, 4, true}), "\x1b[0;32;40m\x1b[H\x1b[2J  SECOND\x1b[24HLAST\x1b[?25h");
  EXPECT_EQ(writer.frame(cells, {0, 0, true}), "\x1b[H");
  EXPECT_EQ(writer.frame(cells, {1, 0, true}), "");
}

// forget_rows(3, 3) makes the writer resend row 3 in full, blanks included. The cursor reaches it
// from home with three line feeds.
TEST_F(PaintedWriter, ForgottenRowsAreWrittenAgain) {
  put_text(cells, 3, 0, "AB", kGreen);
  frame();
  writer.forget_rows(3, 3);
  EXPECT_EQ(frame(), "\n\n\nAB" + std::string(kCols - 2, ' ') + "\x1b[H");
  EXPECT_EQ(frame(), "");
}

// text_end follows normal terminal output. A newline moves to column 0 of the next row. A line of
// exactly 80 characters followed by a newline adds no extra row, while an 81st character wraps. So
// 12 characters from (3,70) fill 10 cells, wrap 2 onto row 4, and the newline ends at (5,0).
TEST(TermWriterText, TextInTheNormalModeEndsAfterItsLineFeedsAndWraps) {
  const struct {
    int row;
    int col;
    std::string text;
    TextEnd end;  // last row written, cursor row and column
  } cases[] = {
      {0, 0, "Error: reason\n", {0, 1, 0}},           {0, 0, "a\nb\n", {1, 2, 0}},
      {0, 0, std::string(80, 'x') + "\n", {0, 1, 0}}, {0, 0, std::string(81, 'x'), {1, 1, 1}},
      {3, 70, "abcdefghijkl\n", {4, 5, 0}},           {2, 5, "", {2, 2, 5}},
  };
  for (const auto& c : cases) {
    const TextEnd end = text_end(c.row, c.col, c.text);
    EXPECT_EQ(end.last_row, c.end.last_row) << c.text;
    EXPECT_EQ(end.row, c.end.row) << c.text;
    EXPECT_EQ(end.col, c.end.col) << c.text;
  }
}

// take_sequence turns autowrap off and resets the scrolling region. restore_sequence resets
// attributes, shows the cursor and turns autowrap back on.
TEST(TermWriterSequences, TakeAndRestoreSwitchAutowrapAndNeverTheAlternateScreen) {
  EXPECT_EQ(TermWriter::take_sequence(), "\x1b[?7l\x1b[r");
  EXPECT_EQ(TermWriter::restore_sequence(), "\x1b[0m\x1b[?25h\x1b[?7h");
}

}  // namespace
}  // namespace platform
