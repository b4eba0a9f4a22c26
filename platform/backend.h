// What the emulated machine needs from the outside world: a display that
// shows the video memory, a keyboard, child processes, the date and the end
// of the program. The terminal back end serves a real terminal; the headless
// back end serves tests.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct Date {
  int year;   // e.g. 2026
  int month;  // 1..12
  int day;    // 1..31
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Brings the display up to date with the video memory and the cursor.
  virtual void present() = 0;
  // The next byte of a DOS key code; presents first, blocks while idle.
  virtual int read_key_byte() = 0;
  virtual bool key_waiting() = 0;
  // The whole displayed screen was blanked (clear screen, mode set).
  virtual void screen_cleared() = 0;
  virtual void ring_bell() = 0;

  // Starts the program file `name` in the current directory with no
  // arguments and the caller's environment, and waits for it. Returns 0 when
  // it could be started, otherwise the errno of the failure.
  virtual int run_program(const std::string& name) = 0;
  // Writes text to standard error with the terminal in its normal mode.
  virtual void write_error(std::string_view text) = 0;

  virtual Date today() = 0;
  // True when the display has no colours: the video mode then reads 7.
  virtual bool monochrome() const = 0;

  // Ends the program with `status` after the display is restored.
  [[noreturn]] virtual void exit_program(int status) = 0;
};

// The back end in use. Installing one also sets the video mode from it.
Backend& backend();
void install_backend(Backend& b);

// Ends the program through the back end in use.
[[noreturn]] void exit_program(int status);

// The text that a failed program start reports for an errno.
std::string start_failure_text(int error_number);

}  // namespace platform
