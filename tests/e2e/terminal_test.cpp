// How the programs treat the terminal itself: colours by the terminal's
// description and NO_COLOR, a terminal that cannot place the cursor, the
// keyboard's signals, a lone ESC and a hang-up.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "e2e/support/pty_terminal.h"
#include "e2e/support/terminal_expectations.h"

namespace e2e {
namespace {

constexpr const char* kMenuProgram = ZK_BIN_DIR "/zkmenu";
constexpr const char* kReturnPrompt = "Press Any Key to Return to the Main Menu";

constexpr int kBlue = 4;
constexpr int kYellow = 3;
constexpr int kBrightYellow = 11;

class TerminalTest : public ::testing::Test {
 protected:
  std::unique_ptr<PtyTerminal> start_menu(std::map<std::string, std::string> environment = {}) {
    LaunchOptions options;
    options.program = kMenuProgram;
    options.working_dir = shop_.path();
    options.environment = std::move(environment);
    return std::make_unique<PtyTerminal>(options);
  }

  static void wait_for_menu(PtyTerminal& terminal) {
    ASSERT_TRUE(terminal.wait_for_text(13, 22, "(E)xit")) << terminal.screen_text();
  }

  static void wait_for_return_prompt(PtyTerminal& terminal) {
    ASSERT_TRUE(terminal.wait_for_text(24, 20, kReturnPrompt)) << terminal.screen_text();
  }

  static bool screen_contains(const PtyTerminal& terminal, const std::string& text) {
    return terminal.screen_text().find(text) != std::string::npos;
  }

  TempDir shop_;
};

// The hot letter of the first menu item is bright yellow on blue.
TEST_F(TerminalTest, ColoursFollowTheTerminalsDescriptionAndNoColor) {
  const Color kDefault{};
  const struct {
    const char* what;
    std::map<std::string, std::string> environment;
    CellStyle letter;
  } cases[] = {
      {"xterm-256color: 16 colours",
       {{"TERM", "xterm-256color"}},
       {Color::palette(kBrightYellow), Color::palette(kBlue)}},
      {"linux: 8 colours, bright as bold",
       {{"TERM", "linux"}},
       {Color::palette(kYellow), Color::palette(kBlue), true}},
      {"putty: 8 colours", {{"TERM", "putty"}}, {Color::palette(kYellow), Color::palette(kBlue), true}},
      {"vt100: none", {{"TERM", "vt100"}}, {kDefault, kDefault, true}},
      {"NO_COLOR", {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, {kDefault, kDefault, true}},
      {"TERM unset", {{"TERM", ""}}, {kDefault, kDefault, true}},
      {"no description: 16 colours",
       {{"TERM", "zk-no-such-terminal"}},
       {Color::palette(kBrightYellow), Color::palette(kBlue)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto terminal = start_menu(c.environment);
    wait_for_menu(*terminal);
    const CellStyle letter = terminal->style_at(7, 23);
    EXPECT_EQ(letter.foreground, c.letter.foreground);
    EXPECT_EQ(letter.background, c.letter.background);
    EXPECT_EQ(letter.bold, c.letter.bold);
  }
}

TEST_F(TerminalTest, ATerminalThatCannotPlaceTheCursorIsRefusedAndLeftAsItWas) {
  auto terminal = start_menu({{"TERM", "dumb"}});
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value());
  EXPECT_NE(ended->exit_code.value_or(0), 0);
  EXPECT_EQ(terminal->row_text(0).find(
                "zkmenu: a full-screen terminal is needed; TERM=dumb cannot place the cursor"),
            0u)
      << terminal->screen_text();
  EXPECT_EQ(terminal->row_text(1), std::string(80, ' ')) << "one line";
  EXPECT_EQ(terminal->received().find('\x1b'), std::string::npos) << "no escape sequence sent";
  expect_normal_terminal_mode(*terminal);
}

// The key decoder waits 50 ms for the rest of an escape sequence; the
// program's wait for input must wake up to decide a lone ESC when nothing
// follows it. At the return prompt ESC is "any key".
TEST_F(TerminalTest, ALoneEscapeIsAKeyWithoutAnotherKeyAfterIt) {
  auto terminal = start_menu();
  wait_for_menu(*terminal);
  terminal->send("T");
  wait_for_return_prompt(*terminal);

  terminal->send("\x1b");
  wait_for_menu(*terminal);
  EXPECT_FALSE(screen_contains(*terminal, kReturnPrompt));
}

TEST_F(TerminalTest, CtrlCWhileAChildRunsEndsTheChildAndNotTheMenu) {
  shop_.add_executable("zktran.exe",
                       "#!/bin/sh\necho 'child is waiting'\nread line\necho 'child was not stopped'\n");
  auto terminal = start_menu();
  wait_for_menu(*terminal);

  terminal->send("S");
  ASSERT_TRUE(terminal->wait_until([&] { return screen_contains(*terminal, "child is waiting"); }))
      << terminal->screen_text();
  terminal->send("\x03");
  wait_for_return_prompt(*terminal);
  EXPECT_FALSE(screen_contains(*terminal, "child was not stopped"));
  EXPECT_TRUE(terminal->running());
  terminal->send("x");
  wait_for_menu(*terminal);
}

// Run under a shell with job control, as from a login shell: Ctrl-Z would
// stop the program and give the shell the terminal, with the program raw.
TEST_F(TerminalTest, CtrlZIsAKeyAndDoesNotSuspendTheProgram) {
  shop_.add_executable("login-shell", std::string("#!/bin/sh\nset -m\n") + kMenuProgram +
                                          "\necho 'the shell has the terminal'\nsleep 10\n");
  LaunchOptions options;
  options.program = shop_.path() / "login-shell";
  options.working_dir = shop_.path();
  PtyTerminal terminal(options);
  wait_for_menu(terminal);

  terminal.send("\x1a");
  terminal.settle(std::chrono::milliseconds(300));
  EXPECT_FALSE(screen_contains(terminal, "the shell has the terminal")) << terminal.screen_text();
  terminal.send("T");
  wait_for_return_prompt(terminal);
  terminal.send("x");
  wait_for_menu(terminal);
  terminal.send("E");
  ASSERT_TRUE(terminal.wait_until([&] { return screen_contains(terminal, "the shell has the terminal"); }))
      << terminal.screen_text();
}

TEST_F(TerminalTest, AHangUpEndsTheProgram) {
  auto terminal = start_menu();
  wait_for_menu(*terminal);

  terminal->hang_up();
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value()) << "still running after the hang-up";
  EXPECT_TRUE(ended->signal == SIGHUP || ended->exit_code.value_or(0) != 0);
}

}  // namespace
}  // namespace e2e
