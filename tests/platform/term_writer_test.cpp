#include "platform/term_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr std::uint8_t kGrey = 0x07;
constexpr std::uint8_t kWhiteOnBlue = 0x1F;
constexpr std::string_view kWhiteOnBlueSgr = "\x1b[0;97;44m";

std::string cup(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

int index_of(int row, int col) { return row * kCols + col; }

ScreenCells blank_screen(std::uint8_t attr = kGrey) {
  ScreenCells cells;
  cells.fill(make_cell(' ', attr));
  return cells;
}

void put_text(ScreenCells& cells, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char ch : text) cells[index_of(row, col++)] = make_cell(static_cast<std::uint8_t>(ch), attr);
}

// A terminal with autowrap off that understands exactly the sequences the
// writer may send; anything else fails the test.
class ModelTerminal {
 public:
  struct Shown {
    char32_t glyph = 0;  // 0: erased, never written
    std::string sgr;
    bool operator==(const Shown&) const = default;
  };

  void feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == 0x1B) {
        at = control_sequence(bytes, at);
      } else if (byte < 0x20 || byte == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int(byte) << " at " << at;
        ++at;
      } else {
        at = character(bytes, at);
      }
    }
  }

  // Damage what a child program could have changed.
  void scramble() {
    for (Shown& cell : screen) cell = {U'?', "\x1b[0;31;42m"};
    row = 7;
    col = 3;
    sgr = "\x1b[0;31;42m";
    cursor_visible = false;
  }

  std::array<Shown, kScreenCells> screen{};
  int row = 0;
  int col = 0;
  std::string sgr = "\x1b[0m";
  bool cursor_visible = true;

 private:
  std::size_t control_sequence(std::string_view bytes, std::size_t at) {
    const std::size_t start = at;
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "ESC not followed by [";
      return at + 1;
    }
    at += 2;
    while (at < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[at])) ||
                                 bytes[at] == ';' || bytes[at] == '?')) {
      ++at;
    }
    if (at >= bytes.size()) {
      ADD_FAILURE() << "unfinished sequence";
      return at;
    }
    const std::string_view params = bytes.substr(start + 2, at - start - 2);
    apply(params, bytes[at], bytes.substr(start, at + 1 - start));
    return at + 1;
  }

  void apply(std::string_view params, char final, std::string_view whole) {
    if (final == 'H') {
      const auto semicolon = params.find(';');
      row = std::stoi(std::string(params.substr(0, semicolon))) - 1;
      col = std::stoi(std::string(params.substr(semicolon + 1))) - 1;
      EXPECT_TRUE(row >= 0 && row < kRows && col >= 0 && col < kCols) << whole;
    } else if (final == 'm') {
      sgr = whole;
    } else if (final == 'J' && params == "2") {
      for (Shown& cell : screen) cell = {0, sgr};
    } else if (params == "?25" && (final == 'h' || final == 'l')) {
      cursor_visible = final == 'h';
    } else {
      ADD_FAILURE() << "unexpected sequence " << whole.substr(1);
    }
  }

  std::size_t character(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) cp = (cp << 6) | (bytes[at + i] & 0x3F);
    EXPECT_FALSE(cp >= 0x80 && cp <= 0x9F) << "C1 control " << int(cp);
    screen[index_of(row, col)] = {cp, sgr};
    col = std::min(col + 1, kCols - 1);
    return at + length;
  }
};

// What the writer should have left on the terminal for `cells`.
void expect_terminal_shows(const ModelTerminal& term, const ScreenCells& cells,
                           const TermWriter& writer, bool mono_blanks = false) {
  int wrong = 0;
  for (int i = 0; i < kScreenCells && wrong < 5; ++i) {
    const std::uint8_t attr = cell_attr(cells[i]);
    const bool blank = mono_blanks && (attr & 0x07) == ((attr >> 4) & 0x07) && !(attr & 0x08);
    const ModelTerminal::Shown expected{blank ? U' ' : cp437_to_unicode(cell_char(cells[i])),
                                        writer.sgr(attr)};
    if (term.screen[i] != expected) {
      ADD_FAILURE() << "cell " << i / kCols << "," << i % kCols << " shows "
                    << int(term.screen[i].glyph) << " " << term.screen[i].sgr.substr(1)
                    << ", expected " << int(expected.glyph) << " " << expected.sgr.substr(1);
      ++wrong;
    }
  }
}

// A writer that has painted a grey blank screen with the cursor at the top left.
class PaintedWriter : public ::testing::Test {
 protected:
  void SetUp() override { writer.frame(cells, home); }

  std::string frame() { return writer.frame(cells, home); }

  TermWriter writer{ColorMode::color};
  ScreenCells cells = blank_screen();
  CursorState home{0, 0, true};
};

TEST(TermWriterRepaint, FirstFrameClearsAndWritesEveryCellRowByRow) {
  TermWriter writer(ColorMode::color);
  std::string expected = "\x1b[0m\x1b[2J";
  for (int row = 1; row <= kRows; ++row) {
    expected += cup(row, 1);
    if (row == 1) expected += "\x1b[0;37;40m";
    expected += std::string(kCols, ' ');
  }
  expected += cup(1, 1) + "\x1b[?25h";
  EXPECT_EQ(writer.frame(blank_screen(), {0, 0, true}), expected);
}

TEST(TermWriterRepaint, InvalidateRepaintsOverWhateverTheTerminalShows) {
  TermWriter writer(ColorMode::color);
  ModelTerminal term;
  ScreenCells cells = blank_screen(0x1E);
  put_text(cells, 3, 10, "MAIN MENU", kWhiteOnBlue);
  cells[index_of(24, 79)] = make_cell(0xBC, kWhiteOnBlue);
  term.feed(writer.frame(cells, {5, 5, false}));
  expect_terminal_shows(term, cells, writer);

  term.scramble();
  writer.invalidate();
  const std::string out = writer.frame(cells, {5, 5, false});
  EXPECT_TRUE(out.starts_with("\x1b[0m\x1b[2J")) << out.substr(0, 20);
  term.feed(out);
  expect_terminal_shows(term, cells, writer);
  EXPECT_EQ(term.row, 5);
  EXPECT_EQ(term.col, 5);
  EXPECT_FALSE(term.cursor_visible);
}

TEST_F(PaintedWriter, UnchangedFrameSendsNothing) {
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(frame(), "");
}

TEST_F(PaintedWriter, OneChangedCellIsPositionColourAndGlyph) {
  put_text(cells, 2, 5, "A", kWhiteOnBlue);
  EXPECT_EQ(frame(), cup(3, 6) + std::string(kWhiteOnBlueSgr) + "A" + cup(1, 1));
}

TEST_F(PaintedWriter, AdjacentChangesFormOneSpan) {
  put_text(cells, 2, 5, "AB", kWhiteOnBlue);
  EXPECT_EQ(frame(), cup(3, 6) + std::string(kWhiteOnBlueSgr) + "AB" + cup(1, 1));
}

TEST_F(PaintedWriter, ColourIsSentOnlyWhenItChanges) {
  put_text(cells, 2, 5, "A", kWhiteOnBlue);
  put_text(cells, 9, 40, "B", kWhiteOnBlue);
  put_text(cells, 9, 41, "C", kGrey);
  EXPECT_EQ(frame(), cup(3, 6) + std::string(kWhiteOnBlueSgr) + "A" + cup(10, 41) + "B" +
                         "\x1b[0;37;40mC" + cup(1, 1));
  put_text(cells, 0, 0, "D", kGrey);
  EXPECT_EQ(frame(), "D" + cup(1, 1)) << "grey is still selected, the cursor was there";
}

TEST_F(PaintedWriter, ShortGapOfSameColourIsRewrittenInsteadOfJumpedOver) {
  const struct {
    std::string gap;  // code page 437 bytes between the two changes
    std::uint8_t gap_attr;
    std::string expected_middle;
  } cases[] = {
      {"xx", kWhiteOnBlue, "xx"},              // 2 bytes beat the 6-byte jump
      {"xxxxxx", kWhiteOnBlue, "xxxxxx"},      // 6 bytes beat a 7-byte jump
      {"xxxxxxx", kWhiteOnBlue, cup(3, 14)},   // 7 bytes do not
      {"\xCD\xCD", kWhiteOnBlue, cup(3, 9)},   // two 3-byte box lines do not
      {"xx", kGrey, cup(3, 9)},                // would need two colour changes
  };
  for (const auto& c : cases) {
    TermWriter writer(ColorMode::color);
    ScreenCells cells = blank_screen();
    put_text(cells, 2, 5, "a" + c.gap + "b", c.gap_attr);
    writer.frame(cells, {0, 0, true});
    put_text(cells, 2, 5, "A", kWhiteOnBlue);
    put_text(cells, 2, 6 + static_cast<int>(c.gap.size()), "B", kWhiteOnBlue);
    EXPECT_EQ(writer.frame(cells, {0, 0, true}),
              cup(3, 6) + std::string(kWhiteOnBlueSgr) + "A" + c.expected_middle + "B" + cup(1, 1))
        << "gap \"" << c.gap << "\"";
  }
}

TEST_F(PaintedWriter, CursorIsMovedAndShownOnlyWhenItChanges) {
  const struct {
    CursorState cursor;
    std::string expected;
  } steps[] = {
      {{0, 0, true}, ""},
      {{4, 9, true}, cup(5, 10)},
      {{4, 9, false}, "\x1b[?25l"},
      {{6, 0, false}, cup(7, 1)},  // a hidden cursor still goes where output would start
      {{6, 0, false}, ""},
      {{1, 1, true}, cup(2, 2) + "\x1b[?25h"},
      {{25, 0, true}, "\x1b[?25l"},  // off the screen: hidden, not moved
      {{1, 1, true}, "\x1b[?25h"},
      {{-1, 80, true}, "\x1b[?25l"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(writer.frame(cells, step.cursor), step.expected)
        << "cursor " << step.cursor.row << "," << step.cursor.col << " " << step.cursor.visible;
  }
}

TEST_F(PaintedWriter, BottomRightCellLeavesTheCursorOnTheLastColumn) {
  const CursorState corner{24, 79, true};
  put_text(cells, 24, 79, "Z", kWhiteOnBlue);
  EXPECT_EQ(writer.frame(cells, corner), cup(25, 80) + std::string(kWhiteOnBlueSgr) + "Z");
  put_text(cells, 24, 78, "XY", kWhiteOnBlue);
  EXPECT_EQ(writer.frame(cells, corner), cup(25, 79) + "XY");
  put_text(cells, 24, 79, "Q", kWhiteOnBlue);
  EXPECT_EQ(writer.frame(cells, corner), "Q") << "autowrap off: the cursor stayed on (25,80)";
}

TEST_F(PaintedWriter, ControlBytesInCellsReachTheTerminalOnlyAsGlyphs) {
  const std::uint8_t nasty[] = {0x00, 0x07, 0x08, 0x0A, 0x0D, 0x1B, 0x7F, 0x9B, 0x85, 0xFF};
  for (int i = 0; i < 10; ++i) cells[index_of(12, 20 + i)] = make_cell(nasty[i], kWhiteOnBlue);
  const std::string out = frame();

  std::string text;  // the output without the writer's own CSI sequences
  for (std::size_t at = 0; at < out.size(); ++at) {
    if (out[at] == '\x1b' && at + 1 < out.size() && out[at + 1] == '[') {
      at = out.find_first_of("HmJhl", at + 2);
      ASSERT_NE(at, std::string::npos);
      continue;
    }
    text += out[at];
  }
  for (unsigned char byte : text) EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << int(byte);
  EXPECT_EQ(text, " •◘◙♪←⌂¢à\u00A0");

  ModelTerminal term;
  term.feed(out);  // the model also rejects C1 code points
  EXPECT_EQ(term.screen[index_of(12, 25)].glyph, U'←');
}

TEST_F(PaintedWriter, ForgottenStateIsSentAgainBeforeUse) {
  writer.forget_terminal_state();
  EXPECT_EQ(frame(), cup(1, 1) + "\x1b[?25h") << "cells are known, the cursor is not";

  writer.forget_terminal_state();
  put_text(cells, 2, 5, "A", kGrey);
  EXPECT_EQ(frame(), cup(3, 6) + "\x1b[0;37;40mA" + cup(1, 1) + "\x1b[?25h");
}

TEST(TermWriterColours, ColourModeMapsPcColoursToAnsi) {
  const struct {
    std::uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x0F, "\x1b[0;97;40m"},    {0x1F, "\x1b[0;97;44m"},
      {0x1E, "\x1b[0;93;44m"}, {0x70, "\x1b[0;30;47m"},    {0x4E, "\x1b[0;93;41m"},
      {0x36, "\x1b[0;33;46m"}, {0x25, "\x1b[0;35;42m"},    {0x8C, "\x1b[0;91;40;5m"},
      {0x00, "\x1b[0;30;40m"}, {0xFF, "\x1b[0;97;47;5m"},
  };
  const TermWriter writer(ColorMode::color);
  for (const auto& c : cases) EXPECT_EQ(writer.sgr(c.attr), c.sgr) << std::hex << int(c.attr);
}

TEST(TermWriterColours, MonochromeUsesOnlyBoldUnderlineBlinkAndReverse) {
  const struct {
    std::uint8_t attr;
    const char* sgr;
    bool blank;
  } cases[] = {
      {0x07, "\x1b[0m", false},     {0x02, "\x1b[0m", false},      {0x0F, "\x1b[0;1m", false},
      {0x01, "\x1b[0;4m", false},   {0x09, "\x1b[0;1;4m", false},  {0x70, "\x1b[0;7m", false},
      {0x1F, "\x1b[0;1;7m", false}, {0x87, "\x1b[0;5m", false},    {0xF0, "\x1b[0;5;7m", false},
      {0x00, "\x1b[0m", true},      {0x77, "\x1b[0;7m", true},     {0x08, "\x1b[0;1m", false},
  };
  for (const auto& c : cases) {
    TermWriter writer(ColorMode::monochrome);
    EXPECT_EQ(writer.sgr(c.attr), c.sgr) << std::hex << int(c.attr);
    ScreenCells cells = blank_screen();
    writer.frame(cells, {0, 0, true});
    put_text(cells, 0, 0, "A", c.attr);
    const std::string out = writer.frame(cells, {0, 1, true});
    const std::string sgr_sent = c.sgr == std::string("\x1b[0m") ? "" : c.sgr;
    EXPECT_EQ(out, sgr_sent + (c.blank ? " " : "A")) << std::hex << int(c.attr);
  }
}

TEST(TermWriterSequences, TakeAndRestoreSwitchAutowrapAndNeverTheAlternateScreen) {
  EXPECT_EQ(TermWriter::take_sequence(), "\x1b[?7l");
  EXPECT_EQ(TermWriter::restore_sequence(), "\x1b[0m\x1b[?25h\x1b[?7h");
}

// Random edits, cursor moves, lost terminal state and full repaints: after
// every frame the terminal must show exactly the cells, with the cursor
// where it was asked for.
void run_random_frames(ColorMode mode) {
  std::mt19937 random(12345);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::uint8_t attrs[] = {0x07, 0x1F, 0x1E, 0x70, 0x00, 0x77, 0x0F, 0x01, 0x8C};
  const std::uint8_t chars[] = {' ', 'A', 'z', 0x00, 0x1B, 0x0D, 0xC9, 0xCD, 0xB3, 0xFF, 0x9B};

  TermWriter writer(mode);
  ModelTerminal term;
  ScreenCells cells = blank_screen();
  for (int step = 0; step < 400; ++step) {
    for (int edits = pick(6); edits > 0; --edits) {
      const int busy_rows[] = {0, 1, 12, 24};  // crowded edits make gaps and row ends
      const int start = index_of(busy_rows[pick(4)], pick(kCols));
      const std::uint8_t attr = attrs[pick(9)];
      for (int i = start, end = std::min(start + pick(12) + 1, kScreenCells); i < end; ++i) {
        cells[i] = make_cell(pick(4) ? chars[pick(11)] : cell_char(cells[i]), attr);
      }
    }
    if (step % 50 == 17) {
      term.scramble();
      writer.invalidate();
    } else if (step % 50 == 33) {
      term.row = 24;
      term.col = 0;
      term.sgr = "\x1b[0;35;41m";
      writer.forget_terminal_state();
    }
    const CursorState cursor{pick(kRows), pick(kCols), pick(3) != 0};
    term.feed(writer.frame(cells, cursor));
    SCOPED_TRACE("step " + std::to_string(step));
    expect_terminal_shows(term, cells, writer, mode == ColorMode::monochrome);
    EXPECT_EQ(term.row, cursor.row);
    EXPECT_EQ(term.col, cursor.col);
    EXPECT_EQ(term.cursor_visible, cursor.visible);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(TermWriterRandom, TerminalAlwaysShowsTheCellsInColour) { run_random_frames(ColorMode::color); }

TEST(TermWriterRandom, TerminalAlwaysShowsTheCellsInMonochrome) {
  run_random_frames(ColorMode::monochrome);
}

}  // namespace
}  // namespace platform
