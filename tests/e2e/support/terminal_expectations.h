// Checks shared by the end-to-end tests of both programs.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include "e2e/support/pty_terminal.h"

namespace e2e {

// However a program ended, the terminal is back in its normal mode:
// canonical input with echo.
inline void expect_normal_terminal_mode(const PtyTerminal& terminal) {
  const termios mode = terminal.terminal_mode();
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ECHO);
}

// Sends the program `signal_number`: it ends by that signal and gives the
// terminal back, the cursor shown and the mode normal.
inline void kill_and_expect_terminal_back(PtyTerminal& terminal, int signal_number) {
  terminal.kill(signal_number);
  const auto ended = terminal.wait_for_exit();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->signal, signal_number);
  EXPECT_TRUE(terminal.cursor().visible);
  expect_normal_terminal_mode(terminal);
}

}  // namespace e2e
