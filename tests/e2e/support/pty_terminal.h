// Runs a program in a pseudo-terminal and keeps an emulated screen of what it
// shows (libvterm), so that a test can type keys and read rows, colours and
// the cursor the way a user at a real terminal would see them.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/support/emulator.h"
#include "tests/support/temporary_directory.h"

namespace e2e {

using namespace std::chrono_literals;

// Generous: a screen normally appears within milliseconds, but a loaded
// machine running sanitized builds may need much longer.
constexpr std::chrono::milliseconds kScreenTimeout = 5s;

struct LaunchOptions {
  std::filesystem::path program;
  std::filesystem::path working_dir = std::filesystem::current_path();
  // Set on top of the test's own environment; an empty value removes the
  // variable. TERM is xterm-256color and NO_COLOR unset unless given here.
  std::map<std::string, std::string> environment;
  int rows = 25;
  int cols = 80;
  // Run as the unprivileged user "nobody" when the test runs as root, whom
  // permissions refuse nothing; the working directory must let it in.
  bool unprivileged = false;
};

// The user an unprivileged run runs as.
constexpr uid_t kUnprivilegedUser = 65534;

// A colour as the terminal received it.
struct Color {
  enum class Kind { default_color, indexed, rgb };
  Kind kind = Kind::default_color;
  int index = -1;  // palette index when indexed
  std::uint8_t red = 0, green = 0, blue = 0;

  static Color palette(int i) { return {Kind::indexed, i, 0, 0, 0}; }
  bool operator==(const Color&) const = default;
};

struct CellStyle {
  Color foreground;
  Color background;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
};

struct Cursor {
  int row;
  int col;
  bool visible;
};

// How the program ended: its exit status, or the signal that ended it.
struct Termination {
  std::optional<int> exit_code;
  std::optional<int> signal;
};

class PtyTerminal {
 public:
  explicit PtyTerminal(const LaunchOptions& options);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Feeds the program's output to the screen until `done` holds or the time
  // is up; tells whether it held.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kScreenTimeout);
  bool wait_for_text(int row, int col, std::string_view text,
                     std::chrono::milliseconds timeout = kScreenTimeout);
  // Reads whatever output is there right now and after `quiet` of silence.
  void settle(std::chrono::milliseconds quiet = 100ms);

  void send(std::string_view bytes);
  // Closes the terminal's side as a hang-up does (a modem line dropped, an
  // SSH connection lost); nothing can be sent or read afterwards.
  void hang_up();
  // Every byte the program has written so far.
  const std::string& received() const { return received_; }

  // UTF-8 text of `length` cells from (row, col); cells never written read
  // as blanks.
  std::string text_at(int row, int col, int length) const;
  std::string row_text(int row) const;
  std::string screen_text() const;  // all rows, each ended by '\n'
  CellStyle style_at(int row, int col) const;
  Cursor cursor() const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Waits for the program to end, reading its last output.
  std::optional<Termination> wait_for_exit(std::chrono::milliseconds timeout = kScreenTimeout);
  bool running();
  void kill(int signal_number);
  // Limits the size of the files the program may write from now on, as a
  // full disk would; a write beyond it fails (the program ignores SIGXFSZ).
  void limit_file_size(unsigned long bytes);
  // The terminal's mode as the program left it (the terminal stays open).
  termios terminal_mode() const;
  // Changes the window size; the kernel sends the program SIGWINCH.
  void resize(int rows, int cols);

 private:
  void start(const LaunchOptions& options);
  bool read_output(std::chrono::milliseconds timeout);
  static void on_output_answer(const char* bytes, std::size_t length, void* self);
  void reap(int status);

  int master_fd_ = -1;
  int slave_fd_ = -1;
  pid_t child_ = -1;
  std::optional<Termination> ended_;
  Emulator emulator_;
  std::string unfinished_utf8_;  // the start of a character whose rest has not arrived yet
  std::string received_;
  int rows_;
  int cols_;
};

// The outcome of a run without a terminal: standard input from /dev/null,
// standard output and error captured.
struct DetachedRun {
  Termination termination;
  std::string standard_output;
  std::string standard_error;
};
DetachedRun run_without_terminal(const std::filesystem::path& program,
                                 const std::filesystem::path& working_dir);

// A fresh directory, removed with everything in it at the end.
class TempDir : public testing_support::TemporaryDirectory {
 public:
  TempDir() : TemporaryDirectory("zk-e2e") {}
  // Writes `content` to `name` in the directory and makes it executable.
  void add_executable(const std::string& name, std::string_view content) const;
};

}  // namespace e2e
