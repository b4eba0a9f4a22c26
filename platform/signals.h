// Signal handling for a program that holds the terminal in raw mode.
//
// Termination and crash signals restore the terminal from a precomputed
// string and the saved settings (nothing else is async-signal-safe), then
// re-raise the signal with its default action. SIGWINCH only writes a byte to
// a self-pipe that the main loop polls.
#pragma once

#include <termios.h>

#include <string>

namespace platform {

// Installs the handlers. `restore_bytes` is written to standard output and
// `normal_mode` set on standard input when a signal ends the program while
// the terminal is taken.
void install_signal_handlers(const std::string& restore_bytes, const termios& normal_mode);

// Whether the terminal is currently in raw mode (and so needs restoring).
void set_terminal_taken(bool taken);

// Read end of the self-pipe that SIGWINCH writes to; drain_resize_pipe()
// empties it.
int resize_pipe_fd();
void drain_resize_pipe();

// While a child runs, SIGINT and SIGQUIT from the keyboard are the child's
// business: the parent ignores them, as a shell does.
void ignore_keyboard_signals(bool ignore);

}  // namespace platform
