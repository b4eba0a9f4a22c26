/*
 * Checks two functions that decide what the output may use: capabilities_of_terminal, which maps a
 * TERM name and a NO_COLOR flag to a TerminalCapabilities set, and as_shown_by_host, which narrows
 * an existing set by a screen session name and the output device path. Each test walks a table of
 * cases and compares the expected fields one at a time. SCOPED_TRACE names the case in any
 * failure.
 */
#include "platform/terminal_capabilities.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TerminalCapabilities, ComeFromTheTerminfoEntryOfTerm) {
  constexpr auto k16 = ColorMode::sixteen_colors;
  constexpr auto k8 = ColorMode::eight_colors;
  constexpr auto kMono = ColorMode::monochrome;
  // The last four rows have no terminfo entry. A name that does not start with "vt" is expected to
  // get sixteen colours and one that does is expected to get monochrome. An empty or unset name is
  // also expected to be monochrome, and cursor addressing stays true in every one of these rows.
  const struct {
    const char* term;
    bool no_color;
    TerminalCapabilities expected;  // cup, colours, bce, ech, rep
  } cases[] = {
      {"xterm-256color", false, {true, k16, true, true, true}},
      {"xterm", false, {true, k8, true, true, true}},
      {"linux", false, {true, k8, true, true, false}},
      {"putty", false, {true, k8, true, true, true}},
      {"screen-256color", false, {true, k16, false, false, false}},
      {"tmux-256color", false, {true, k16, false, false, false}},
      {"vt100", false, {true, kMono, false, false, false}},
      {"dumb", false, {false, kMono, false, false, false}},
      {"xterm-256color", true, {true, kMono, true, true, true}},
      {"dumb", true, {false, kMono, false, false, false}},
      // No entry: colours as the name suggests, nothing else assumed.
      {"zk-no-such-terminal", false, {true, k16, false, false, false}},
      {"vt-zk-no-such-terminal", false, {true, kMono, false, false, false}},
      {"", false, {true, kMono, false, false, false}},
      {nullptr, false, {true, kMono, false, false, false}},
  };
  for (const auto& c : cases) {
    // With no_color set, only the colours change. For example, xterm-256color goes from k16 to
    // kMono while cup, bce, ech and rep keep their entry's values.
    const TerminalCapabilities caps = capabilities_of_terminal(c.term, c.no_color);
    // c.term may be null, which std::string cannot be built from, so an unset TERM is traced as
    // "(unset)".
    SCOPED_TRACE(std::string(c.term == nullptr ? "(unset)" : c.term) + (c.no_color ? " NO_COLOR" : ""));
    EXPECT_EQ(caps.cursor_addressing, c.expected.cursor_addressing);
    EXPECT_EQ(caps.colors, c.expected.colors);
    EXPECT_EQ(caps.background_color_erase, c.expected.background_color_erase);
    EXPECT_EQ(caps.erase_characters, c.expected.erase_characters);
    EXPECT_EQ(caps.repeat_character, c.expected.repeat_character);
  }
}

// GNU screen and the Linux console often run under a TERM that claims more
// than they do.
TEST(TerminalCapabilities, AreLimitedToWhatTheTerminalShowingTheOutputDoes) {
  // Only the three erase and repeat flags are set, so each case shows which of them the host
  // clears. colors keeps its default and must come through unchanged.
  constexpr TerminalCapabilities kAll{
      .background_color_erase = true, .erase_characters = true, .repeat_character = true};
  // A non-empty screen session clears both bce and rep, while an empty one counts as no session. A
  // /dev/ttyN device clears only rep. /dev/tty, /dev/ttyS0 and /dev/ttyUSB0 keep both.
  const struct {
    const char* screen_session;
    const char* device;
    bool bce;
    bool rep;
  } cases[] = {
      {nullptr, "/dev/pts/3", true, true},   {nullptr, nullptr, true, true},
      {"", "/dev/pts/3", true, true},        {"1234.pts-0.host", "/dev/pts/3", false, false},
      {nullptr, "/dev/tty2", true, false},   {nullptr, "/dev/tty63", true, false},
      {nullptr, "/dev/tty", true, true},     {nullptr, "/dev/ttyS0", true, true},
      {nullptr, "/dev/ttyUSB0", true, true},
  };
  for (const auto& c : cases) {
    const TerminalCapabilities caps = as_shown_by_host(kAll, c.screen_session, c.device);
    SCOPED_TRACE(std::string(c.screen_session == nullptr ? "-" : c.screen_session) + " " +
                 (c.device == nullptr ? "-" : c.device));
    EXPECT_EQ(caps.background_color_erase, c.bce);
    EXPECT_EQ(caps.repeat_character, c.rep);
    // ech is expected to survive every host.
    EXPECT_TRUE(caps.erase_characters);
    EXPECT_EQ(caps.colors, kAll.colors);
  }
}

}  // namespace
}  // namespace platform
