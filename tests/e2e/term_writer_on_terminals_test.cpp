// The term writer's frames shown by a terminal emulator (libvterm), for the
// capabilities of real terminal descriptions and for capabilities on their
// own: whatever the writer chooses to send, after every frame each cell shows
// the character and colours that video memory asks for.
//
// libvterm always erases in the current pen. The emulator here erases as the
// terminal would: with background colour erase in the current background
// only (as xterm does), without it in the terminal's default colours. It also
// repeats a character as the terminal would: any character, only a plain
// ASCII one (tmux), or none (GNU screen, the Linux console).
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "e2e/support/emulator.h"
#include "platform/cp437.h"
#include "platform/term_writer.h"
#include "platform/terminal_capabilities.h"
#include "platform/video_memory.h"

namespace {

using platform::ColorMode;
using platform::kCols;
using platform::kRows;
using platform::kScreenCells;
using platform::ScreenCells;
using platform::TerminalCapabilities;

// What a person sees in a cell. A colour is a palette index, -1 the default.
struct Appearance {
  char32_t glyph = U' ';
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;

  // A blank without reverse or underline shows only its background.
  bool operator==(const Appearance& other) const {
    if (glyph != other.glyph || background != other.background || underline != other.underline ||
        reverse != other.reverse) {
      return false;
    }
    const bool plain_blank = glyph == U' ' && !underline && !reverse;
    return plain_blank || (foreground == other.foreground && bold == other.bold && blink == other.blink);
  }
};

std::string describe(const Appearance& a) {
  std::string text = "U+" + std::to_string(static_cast<int>(a.glyph)) + " fg " +
                     std::to_string(a.foreground) + " bg " + std::to_string(a.background);
  if (a.bold) text += " bold";
  if (a.underline) text += " underline";
  if (a.blink) text += " blink";
  if (a.reverse) text += " reverse";
  return text;
}

// What each attribute of the test looks like: the SGR parameters a terminal
// receives for it with 16 colours, with 8 and without colours, and whether a
// screen without colours hides its character (dark on its own colour). A
// screen in 0x07 and 0x0F only shows as without colours.
struct AttributeLook {
  std::uint8_t attr;
  const char* sixteen_colors;
  const char* eight_colors;
  const char* monochrome;
  bool hidden_on_monochrome;
};

// clang-format off
constexpr AttributeLook kAttributeLooks[] = {
    {0x07, "37;40",   "37;40",     "",    false},
    {0x0F, "97;40",   "1;37;40",   "1",   false},
    {0x1F, "97;44",   "1;37;44",   "1;7", false},
    {0x1E, "93;44",   "1;33;44",   "1;7", false},
    {0x70, "30;47",   "30;47",     "7",   false},
    {0x00, "30;40",   "30;40",     "",    true},
    {0x77, "37;47",   "37;47",     "7",   true},
    {0x01, "34;40",   "34;40",     "4",   false},
    {0x8C, "91;40;5", "1;31;40;5", "1;5", false},
    {0x4E, "93;41",   "1;33;41",   "1;7", false},
    {0x17, "37;44",   "37;44",     "7",   false},
    {0x71, "34;47",   "34;47",     "7",   false},
};
// clang-format on

// A blank cell in the colours and attributes that `params` select.
Appearance after_sgr(std::string_view params) {
  Appearance a;
  while (!params.empty()) {
    const std::size_t end = std::min(params.find(';'), params.size());
    const int value = std::stoi(std::string(params.substr(0, end)));
    params.remove_prefix(std::min(end + 1, params.size()));
    if (value == 1) a.bold = true;
    if (value == 4) a.underline = true;
    if (value == 5) a.blink = true;
    if (value == 7) a.reverse = true;
    if (value >= 30 && value <= 37) a.foreground = value - 30;
    if (value >= 40 && value <= 47) a.background = value - 40;
    if (value >= 90 && value <= 97) a.foreground = value - 90 + 8;
  }
  return a;
}

Appearance expected_appearance(platform::Cell cell, ColorMode mode, bool plain_screen) {
  const auto* look =
      std::find_if(std::begin(kAttributeLooks), std::end(kAttributeLooks),
                   [&](const AttributeLook& l) { return l.attr == platform::cell_attr(cell); });
  if (look == std::end(kAttributeLooks)) {
    ADD_FAILURE() << "no look for attribute " << int(platform::cell_attr(cell));
    return {};
  }
  const bool monochrome = plain_screen || mode == ColorMode::monochrome;
  Appearance a = after_sgr(monochrome                          ? look->monochrome
                           : mode == ColorMode::sixteen_colors ? look->sixteen_colors
                                                               : look->eight_colors);
  a.glyph = platform::cp437_to_unicode(platform::cell_char(cell));
  if (mode == ColorMode::monochrome && look->hidden_on_monochrome) a.glyph = U' ';
  return a;
}

int palette_index(const VTermColor& color, bool is_default) {
  if (is_default) return -1;
  return VTERM_COLOR_IS_INDEXED(&color) ? color.indexed.idx : -2;
}

// What a terminal really does with the sequences a TERM may claim.
struct Behaviour {
  enum class Repeat { any_character, ascii_only, never };
  bool background_color_erase;
  Repeat repeat;
};

class EmulatedTerminal {
 public:
  EmulatedTerminal(Behaviour behaviour, int rows) : emulator_(rows, kCols), behaviour_(behaviour) {}

  // Feeds bytes that the writer sent; anything but the sequences and the few
  // control bytes it may use fails the test.
  void feed_writer_output(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == 0x1B) {
        at = control_sequence(bytes, at);
      } else if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\b') {
        ADD_FAILURE() << "raw control byte " << int(byte);
        ++at;
      } else {
        const std::size_t next = std::min(bytes.find('\x1b', at), bytes.size());
        write(bytes.substr(at, next - at));
        last_printed_ascii_ = static_cast<unsigned char>(bytes[next - 1]) < 0x80;
        at = next;
      }
    }
  }

  // What a child program might leave: text and colours all over, the cursor
  // and colour somewhere else.
  // The program takes the terminal back afterwards.
  void scribble() {
    write("\x1b[?7h\x1b[0;31;42m\x1b[3;5HChild output\x1b[2J\x1b[7;1Hmore\x1b[0;35;41m\x1b[5;20r\x1b[20;70H");
    feed_writer_output(platform::TermWriter::take_sequence());
  }

  Appearance appearance(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(emulator_.screen(), VTermPos{row, col}, &cell);
    Appearance a;
    a.glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    a.foreground = palette_index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    a.background = palette_index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    a.bold = cell.attrs.bold != 0;
    a.underline = cell.attrs.underline != 0;
    a.blink = cell.attrs.blink != 0;
    a.reverse = cell.attrs.reverse != 0;
    return a;
  }

  VTermPos cursor() const { return emulator_.cursor_position(); }
  bool cursor_visible() const { return emulator_.cursor_visible(); }

 private:
  void write(std::string_view bytes) { emulator_.write(bytes); }

  std::size_t control_sequence(std::string_view bytes, std::size_t at) {
    std::size_t end = at + 2;
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "ESC not followed by [";
      return at + 1;
    }
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';' || bytes[end] == '?')) {
      ++end;
    }
    if (end >= bytes.size()) {
      ADD_FAILURE() << "unfinished sequence";
      return end;
    }
    const std::string_view sequence = bytes.substr(at, end + 1 - at);
    if (std::string_view("HmJXbABCDhlr").find(bytes[end]) == std::string_view::npos) {
      ADD_FAILURE() << "unexpected sequence " << sequence.substr(1);
    }
    if (bytes[end] == 'J' || bytes[end] == 'X') {
      erase(sequence);
    } else if (bytes[end] == 'b') {
      if (repeats_last_character()) write(sequence);
    } else {
      write(sequence);
    }
    return end + 1;
  }

  bool repeats_last_character() const {
    switch (behaviour_.repeat) {
      case Behaviour::Repeat::any_character:
        return true;
      case Behaviour::Repeat::ascii_only:
        return last_printed_ascii_;
      case Behaviour::Repeat::never:
        return false;
    }
    return false;
  }

  // The erase as the modelled terminal does it; the cursor and pen are kept.
  void erase(std::string_view sequence) {
    std::string pen = "\x1b[0m";
    VTermValue background{};
    vterm_state_get_penattr(vterm_obtain_state(emulator_.vterm()), VTERM_ATTR_BACKGROUND, &background);
    if (behaviour_.background_color_erase && !VTERM_COLOR_IS_DEFAULT_BG(&background.color)) {
      pen += "\x1b[48;5;" + std::to_string(background.color.indexed.idx) + "m";
    }
    write(
        "\x1b"
        "7" +
        pen + std::string(sequence) +
        "\x1b"
        "8");
  }

  e2e::Emulator emulator_;
  Behaviour behaviour_;
  bool last_printed_ascii_ = true;
};

// The terminal shows the screen from row `first_row` down.
void expect_terminal_shows(const EmulatedTerminal& terminal, const ScreenCells& cells, ColorMode mode,
                           int first_row) {
  const bool plain_screen = std::all_of(cells.begin(), cells.end(), [](platform::Cell cell) {
    return platform::cell_attr(cell) == 0x07 || platform::cell_attr(cell) == 0x0F;
  });
  int wrong = 0;
  for (int i = first_row * kCols; i < kScreenCells && wrong < 5; ++i) {
    const Appearance expected = expected_appearance(cells[i], mode, plain_screen);
    const Appearance shown = terminal.appearance(i / kCols - first_row, i % kCols);
    if (!(shown == expected)) {
      ADD_FAILURE() << "cell " << i / kCols << "," << i % kCols << " shows " << describe(shown)
                    << ", expected " << describe(expected);
      ++wrong;
    }
  }
}

struct TerminalCase {
  const char* name;
  TerminalCapabilities caps;                          // what the writer is told
  std::optional<Behaviour> behaviour = std::nullopt;  // what the terminal does, when not what caps say
  int first_row = 0;                                  // 1: a window of 24 lines
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

TerminalCapabilities from_terminfo(const char* term, bool no_color = false) {
  return platform::capabilities_of_terminal(term, no_color);
}

TerminalCapabilities only(ColorMode colors, bool bce, bool ech, bool rep) {
  return {.cursor_addressing = true,
          .colors = colors,
          .background_color_erase = bce,
          .erase_characters = ech,
          .repeat_character = rep};
}

class TermWriterOnTerminals : public ::testing::TestWithParam<TerminalCase> {};

// Random edits (short ones, long runs of one character, whole clears, a
// few screens in plain grey and white),
// cursor moves, lost terminal state and full repaints over a scribbled
// terminal; the screen that a program ends on is checked last.
TEST_P(TermWriterOnTerminals, ShowExactlyTheCellsAfterEveryFrame) {
  const TerminalCapabilities caps = GetParam().caps;
  std::mt19937 random(12345);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::uint8_t attrs[std::size(kAttributeLooks)];
  std::transform(std::begin(kAttributeLooks), std::end(kAttributeLooks), attrs,
                 [](const AttributeLook& look) { return look.attr; });
  const std::uint8_t chars[] = {' ', 'A', 'z', 0x00, 0x1B, 0x0D, 0xC9, 0xCD, 0xC4, 0xB3, 0xFF, 0x9B};
  constexpr int kAttrCount = sizeof attrs;
  constexpr int kCharCount = sizeof chars;

  const int first_row = GetParam().first_row;
  platform::TermWriter writer(caps);
  writer.show_rows_from(first_row);
  EmulatedTerminal terminal(
      GetParam().behaviour.value_or(Behaviour{caps.background_color_erase, Behaviour::Repeat::any_character}),
      kRows - first_row);
  terminal.feed_writer_output(platform::TermWriter::take_sequence());
  ScreenCells cells;
  cells.fill(platform::make_cell(' ', 0x07));
  for (int step = 0; step < 300; ++step) {
    if (step % 40 == 7) cells.fill(platform::make_cell(' ', attrs[pick(kAttrCount)]));
    // A few steps in grey and white only, as between programs, and back.
    const bool plain_steps = step % 40 >= 27 && step % 40 < 31;
    if (step % 40 == 27) cells.fill(platform::make_cell(' ', 0x0F));
    for (int edits = pick(6); edits > 0; --edits) {
      const int busy_rows[] = {0, 1, 12, 24};  // crowded edits make gaps and row ends
      const int row = pick(3) != 0 ? busy_rows[pick(4)] : pick(kRows);
      const int start = row * kCols + pick(kCols);
      const bool long_run = pick(4) == 0;
      const std::uint8_t attr = plain_steps ? (pick(2) != 0 ? 0x07 : 0x0F) : attrs[pick(kAttrCount)];
      const std::uint8_t run_char = chars[pick(kCharCount)];
      const int length = long_run ? pick(60) + 2 : pick(12) + 1;
      for (int i = start, end = std::min(start + length, kScreenCells); i < end; ++i) {
        const std::uint8_t ch = long_run  ? run_char
                                : pick(4) ? chars[pick(kCharCount)]
                                          : platform::cell_char(cells[i]);
        cells[i] = platform::make_cell(ch, attr);
      }
    }
    if (step % 50 == 17) {
      terminal.scribble();
      writer.invalidate();
    } else if (step % 50 == 33) {
      terminal.feed_writer_output("\x1b[25;1H\x1b[0;35;41m");  // a child moved the cursor and changed colour
      writer.forget_terminal_state();
    }
    const platform::CursorState cursor{pick(kRows), pick(kCols), pick(3) != 0};
    terminal.feed_writer_output(writer.frame(cells, cursor));
    SCOPED_TRACE("step " + std::to_string(step));
    expect_terminal_shows(terminal, cells, caps.colors, first_row);
    EXPECT_EQ(terminal.cursor().row, std::max(cursor.row - first_row, 0));
    EXPECT_EQ(terminal.cursor().col, cursor.col);
    EXPECT_EQ(terminal.cursor_visible(), cursor.visible);
    if (::testing::Test::HasFailure()) return;
  }

  // A program that ends on a cleared screen leaves it in the terminal's own colours.
  cells.fill(platform::make_cell(' ', 0x07));
  terminal.feed_writer_output(writer.last_frame(cells, {0, 0, true}));
  for (int i = 0; i < (kRows - first_row) * kCols; ++i) {
    ASSERT_EQ(terminal.appearance(i / kCols, i % kCols), Appearance{}) << "cell " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    , TermWriterOnTerminals,
    ::testing::Values(
        TerminalCase{"xterm_256color", from_terminfo("xterm-256color")},
        TerminalCase{"xterm_256color_inside_tmux", from_terminfo("xterm-256color"),
                     Behaviour{true, Behaviour::Repeat::ascii_only}},
        TerminalCase{
            "xterm_256color_inside_screen",
            platform::as_shown_by_host(from_terminfo("xterm-256color"), "1.pts-0.host", "/dev/pts/0"),
            Behaviour{false, Behaviour::Repeat::never}},
        TerminalCase{"xterm_256color_on_the_linux_console",
                     platform::as_shown_by_host(from_terminfo("xterm-256color"), nullptr, "/dev/tty1"),
                     Behaviour{true, Behaviour::Repeat::never}},
        TerminalCase{"tmux_256color", from_terminfo("tmux-256color")},
        TerminalCase{"screen_256color", from_terminfo("screen-256color")},
        TerminalCase{"linux", from_terminfo("linux")}, TerminalCase{"putty", from_terminfo("putty")},
        TerminalCase{"vt100", from_terminfo("vt100")},
        TerminalCase{"xterm_256color_without_colours", from_terminfo("xterm-256color", true)},
        TerminalCase{"erase_and_repeat_without_bce", only(ColorMode::sixteen_colors, false, true, true)},
        TerminalCase{"monochrome_erase_without_bce", only(ColorMode::monochrome, false, true, false)},
        TerminalCase{"eight_colours_bce_only", only(ColorMode::eight_colors, true, false, false)},
        TerminalCase{"xterm_256color_in_24_lines", from_terminfo("xterm-256color"), std::nullopt, 1},
        TerminalCase{"screen_256color_in_24_lines", from_terminfo("screen-256color"), std::nullopt, 1}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

}  // namespace
