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

}  // namespace e2e
