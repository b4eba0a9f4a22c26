#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/key_decoder.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/term_writer.h"
#include "platform/terminal_capabilities.h"
#include "platform/video_memory.h"
#include "platform/window_fit.h"

namespace platform {
namespace {

// Below the emulated screen, so that a shell prompt after a kill starts on a
// fresh line instead of inside the menu.
constexpr const char* kLeaveScreenBelow = "\x1b[25;1H\r\n";

TerminalCapabilities capabilities_from_environment() {
  const char* no_color = std::getenv("NO_COLOR");
  const TerminalCapabilities named =
      capabilities_of_terminal(std::getenv("TERM"), no_color != nullptr && no_color[0] != '\0');
  return as_shown_by_host(named, std::getenv("STY"), ttyname(STDOUT_FILENO));
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing more can be shown
    done += static_cast<std::size_t>(n);
  }
}

termios raw_mode_from(termios mode) {
  mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_oflag &= ~OPOST;
  mode.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  mode.c_cflag = (mode.c_cflag & ~(CSIZE | PARENB)) | CS8;
  // Ctrl-C and Ctrl-\ still end the program (the terminal is restored);
  // Ctrl-Z would leave the terminal raw under the shell, so it is just a key.
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

class TerminalBackend final : public Backend {
 public:
  TerminalBackend(const termios& normal_mode, const TerminalCapabilities& caps)
      : normal_mode_(normal_mode), monochrome_(caps.colors == ColorMode::monochrome), writer_(caps) {}

  void take() {
    install_signal_handlers(TermWriter::restore_sequence() + kLeaveScreenBelow, normal_mode_);
    enter_raw_mode();
    check_size();
  }

  void present() override { present_frame(&TermWriter::frame); }

  // Sends the frame that `render` makes of the video memory, with whatever
  // waits to go out, in one write; or the notice, when the window cannot
  // show this screen.
  void present_frame(std::string (TermWriter::*render)(const ScreenCells&, CursorState)) {
    if (suspended_) return;
    const ScreenCells cells = snapshot_screen();
    if (!window_shows(cells)) {
      show_notice();
      return;
    }
    notice_.clear();
    std::string bytes = pending_output_;
    pending_output_.clear();
    bytes += (writer_.*render)(cells, {bios_cursor_row(), bios_cursor_col(), bios_cursor_visible()});
    if (bell_) bytes += '\a';
    bell_ = false;
    if (!bytes.empty()) write_all(STDOUT_FILENO, bytes);
  }

  int read_key_byte() override {
    resume();
    for (;;) {
      while (decoder_.has_key()) {
        const int key = decoder_.next_key();
        if (notice_.empty()) return key;  // keys typed blind are dropped
      }
      present();
      wait_for_input(decoder_.pending() ? KeyDecoder::kEscapeTimeoutMs : -1);
    }
  }

  bool key_waiting() override {
    resume();
    if (!decoder_.has_key()) wait_for_input(0);
    return decoder_.has_key();
  }

  void screen_cleared() override {
    // After a child the terminal shows what the child left, and error lines
    // stand where video memory has blanks: the shadow does not know them, so
    // the first clear really clears those rows (all, after a child).
    if (child_left_screen_) {
      writer_.invalidate();
    } else if (error_rows_) {
      writer_.forget_rows(error_rows_->first, error_rows_->second);
    }
    child_left_screen_ = false;
    error_rows_.reset();
  }

  void ring_bell() override { bell_ = true; }

  int run_program(const std::string& name) override {
    present();
    suspend();
    ignore_keyboard_signals(true);
    const int result = spawn_and_wait(name);
    ignore_keyboard_signals(false);
    if (result == 0) child_left_screen_ = true;
    return result;
  }

  void write_error(std::string_view text) override {
    present();
    suspend();
    note_rows_under(text);
    write_all(STDERR_FILENO, std::string(text));
  }

  Date today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  bool monochrome() const override { return monochrome_; }

  [[noreturn]] void exit_program(int status) override {
    present_frame(&TermWriter::last_frame);
    give_back();
    std::exit(status);
  }

  void give_back() {
    if (suspended_) return;
    write_all(STDOUT_FILENO, TermWriter::restore_sequence());
    tcsetattr(STDIN_FILENO, TCSADRAIN, &normal_mode_);
    set_terminal_taken(false);
    suspended_ = true;
  }

 private:
  void enter_raw_mode() {
    const termios raw = raw_mode_from(normal_mode_);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    set_terminal_taken(true);
    pending_output_ += TermWriter::take_sequence();
    suspended_ = false;
  }

  // The terminal goes back to its normal mode for a child or error lines.
  void suspend() {
    if (suspended_) return;
    give_back();
    text_cursor_ = {writer_.cursor_row(), writer_.cursor_col()};
    writer_.forget_terminal_state();
  }

  // Error lines cover the rows from the cursor to their last. Where the
  // cursor is unknown, or the text may have scrolled the screen, every row
  // counts.
  void note_rows_under(std::string_view text) {
    const auto [row, col] = text_cursor_;
    if (row < 0 || col < 0) {
      child_left_screen_ = true;
      return;
    }
    const TextEnd end = text_end(row, col, text);
    if (end.row >= writer_.shown_rows()) {
      child_left_screen_ = true;
      return;
    }
    error_rows_ = error_rows_ ? std::pair(std::min(error_rows_->first, row),
                                          std::max(error_rows_->second, end.last_row))
                              : std::pair(row, end.last_row);
    text_cursor_ = {end.row, end.col};
  }

  void resume() {
    if (!suspended_) return;
    enter_raw_mode();
    check_size();
  }

  void wait_for_input(int timeout_ms) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resize_pipe_fd(), POLLIN, 0}};
    const auto start = std::chrono::steady_clock::now();
    const int ready = poll(fds, resize_pipe_fd() >= 0 ? 2 : 1, timeout_ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    decoder_.tick(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    if (ready <= 0) return;
    if (fds[1].revents & POLLIN) on_resize();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_input();
  }

  void read_input() {
    unsigned char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {  // the terminal hung up
      give_back();
      std::exit(EXIT_FAILURE);
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(buffer[i]);
  }

  void on_resize() {
    drain_resize_pipe();
    check_size();
    writer_.invalidate();
  }

  void check_size() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
    window_cols_ = size.ws_col;
    window_rows_ = size.ws_row;
    fit_ = fit_of_window(window_cols_, window_rows_);
    writer_.show_rows_from(fit_ == WindowFit::without_top_row ? 1 : 0);
    notice_.clear();  // whatever the terminal shows now, a notice is written again
  }

  bool window_shows(const ScreenCells& cells) const {
    return fit_ == WindowFit::whole_screen ||
           (fit_ == WindowFit::without_top_row && !writes_on_top_row(cells));
  }

  // The notice in place of the screen, written again only after the
  // window's size was read again.
  void show_notice() {
    const int needed_rows = fit_ == WindowFit::without_top_row ? kRows : kRows - 1;
    const std::vector<std::string> lines = too_small_notice(window_cols_, window_rows_, needed_rows);
    std::string notice = "\x1b[0m\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < lines.size(); ++i) notice += (i > 0 ? "\r\n" : "") + lines[i];
    if (notice == notice_) return;
    write_all(STDOUT_FILENO, pending_output_ + notice);
    pending_output_.clear();
    notice_ = std::move(notice);
    writer_.invalidate();
  }

  termios normal_mode_;
  bool monochrome_;
  TermWriter writer_;
  KeyDecoder decoder_;
  std::string pending_output_;
  bool suspended_ = true;
  bool bell_ = false;
  bool child_left_screen_ = false;
  WindowFit fit_ = WindowFit::whole_screen;
  int window_cols_ = 0;
  int window_rows_ = 0;
  std::string notice_;                       // the notice on the terminal; empty while the screen is shown
  std::pair<int, int> text_cursor_{-1, -1};  // row and column where error lines go on; -1 unknown
  std::optional<std::pair<int, int>> error_rows_;
};

TerminalBackend* the_terminal = nullptr;

void give_back_at_exit() {
  if (the_terminal != nullptr) the_terminal->give_back();
}

}  // namespace

void start_terminal(const char* program_name) {
  termios normal_mode{};
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &normal_mode) != 0) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", program_name);
    std::exit(EXIT_FAILURE);
  }
  const TerminalCapabilities caps = capabilities_from_environment();
  if (!caps.cursor_addressing) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "%s: a full-screen terminal is needed; TERM=%s cannot place the cursor\n",
                 program_name, term == nullptr ? "" : term);
    std::exit(EXIT_FAILURE);
  }
  static TerminalBackend terminal(normal_mode, caps);
  the_terminal = &terminal;
  std::atexit(give_back_at_exit);
  terminal.take();
  install_backend(terminal);
}

}  // namespace platform
