/*
 * Restores the terminal when the program is ended by a signal, and turns window resizes into a
 * byte on a self-pipe. The restore bytes and terminal settings are copied into static storage
 * before any handler is installed, because a handler may use only async-signal-safe calls. Calls
 * to ignore_keyboard_signals must pair true then false, since false reinstates the dispositions
 * saved by true.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {
namespace {

// Filled before any handler is installed and never changed afterwards.
char restore_buffer[256];
std::size_t restore_length = 0;
termios saved_normal_mode;
volatile sig_atomic_t terminal_taken = 0;
int resize_pipe[2] = {-1, -1};

struct sigaction saved_int;
struct sigaction saved_quit;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void restore_and_reraise(int signal_number) {
  if (terminal_taken) {
    ssize_t ignored = write(STDOUT_FILENO, restore_buffer, restore_length);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_normal_mode);
    terminal_taken = 0;
  }
  // Resetting to the default action first makes the re-raised signal end the program instead of
  // running this handler again; it stays blocked until the handler returns.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void note_resize(int) {
  // A write can change errno, so it is restored for the code the signal interrupted.
  const int saved_errno = errno;
  const char byte = 'w';
  ssize_t ignored = write(resize_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_handlers(const std::string& restore_bytes, const termios& normal_mode) {
  // Longer strings are cut off: with 300 bytes, only the first 256 are written.
  restore_length = std::min(restore_bytes.size(), sizeof restore_buffer);
  std::memcpy(restore_buffer, restore_bytes.data(), restore_length);
  saved_normal_mode = normal_mode;
  // If the pipe cannot be made, both ends stay -1, SIGWINCH keeps its old handling and
  // resize_pipe_fd() returns -1.
  if (resize_pipe[0] < 0 && pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    resize_pipe[0] = resize_pipe[1] = -1;
  }
  for (int signal_number : kEndingSignals) install(signal_number, restore_and_reraise);
  if (resize_pipe[1] >= 0) install(SIGWINCH, note_resize);
}

void set_terminal_taken(bool taken) { terminal_taken = taken ? 1 : 0; }

int resize_pipe_fd() { return resize_pipe[0]; }

void drain_resize_pipe() {
  char buffer[64];
  // The read end is nonblocking, so the loop stops once the pipe is empty.
  while (read(resize_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

void ignore_keyboard_signals(bool ignore) {
  if (ignore) {
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    sigaction(SIGINT, &ignoring, &saved_int);
    sigaction(SIGQUIT, &ignoring, &saved_quit);
  } else {
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
  }
}

}  // namespace platform
