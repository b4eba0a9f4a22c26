/*
 * Drives a program on a pseudo-terminal: start forks a child whose session and standard streams
 * use the slave side, while the parent keeps the master and, in read_output, feeds what the
 * program writes, cut at UTF-8 character boundaries, to an Emulator whose screen the text, style
 * and cursor queries read. wait_until, settle and wait_for_exit all advance by repeated
 * read_output calls, so the screen changes only while one of them runs. The exit is noticed by
 * running, which reaps the child once and keeps the Termination in ended_. run_without_terminal
 * and TempDir::add_executable serve the same tests without a screen.
 */
#include "e2e/support/pty_terminal.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e {
namespace {

// How many leading bytes of `bytes` end on a character boundary: a trailing
// lead byte whose continuation bytes are still missing is left out.
std::size_t complete_utf8_prefix(const std::string& bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // Example: bytes ending E2 95 (a three-byte lead, then one continuation): back 1 skips 95,
    // back 2 finds E2 needing 3, more than 2, so the last two bytes are held back; an ASCII last
    // byte needs 1 and the whole size is returned.
    const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needed > back ? size - back : size;
  }
  // Reached when the last three bytes are all continuation bytes; no lead within reach is waiting,
  // so everything counts as complete.
  return size;
}

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  // errno is read while the message is built, so this must be called straight after the failing
  // call.
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The test's environment with the launch options applied, as "NAME=value"
// strings. Built before fork: the child may only call async-signal-safe
// functions.
std::vector<std::string> environment_for(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    // Entries without '=' are dropped, and for a repeated name the last one wins.
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // These are set before the overrides are applied, so a test can still replace TERM or put
  // NO_COLOR back.
  variables["TERM"] = "xterm-256color";
  variables.erase("NO_COLOR");
  for (const auto& [name, value] : overrides) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The pointers point into the strings' buffers, so `texts` must outlive the vector and stay
  // unchanged; callers keep both as locals across fork.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // Example for ╝, U+255D, below 0x10000 and so taking three bytes: 0xE0|0x2 = E2,
    // 0x80|(0x95&0x3F) = 95, 0x80|0x1D = 9D.
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int code_points_in(std::string_view utf8) {
  int count = 0;
  for (char byte : utf8) {
    // Counts every byte that is not a continuation byte, so "╝" (E2 95 9D) counts as 1.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

Color color_from(const VTermColor& color, bool is_default) {
  // A default colour comes back as default_color whatever value libvterm stored; indexed colours
  // keep only the palette index, RGB ones the three components with index -1.
  if (is_default) return {};
  if (VTERM_COLOR_IS_INDEXED(&color)) return Color::palette(color.indexed.idx);
  return {Color::Kind::rgb, -1, color.rgb.red, color.rgb.green, color.rgb.blue};
}

Termination termination_from(int status) {
  Termination result;
  // An exited program sets only exit_code, a signalled one only signal; a status that is neither
  // leaves both empty.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

[[noreturn]] void exec_in_child(const char* program, const char* working_dir, char** arguments,
                                char** environment, bool unprivileged = false) {
  // setgroups comes first and setgid before setuid, since after setuid the process can no longer
  // change its groups; exit codes 125, 126 and 127 tell a failed privilege drop, chdir and execve
  // apart in the Termination.
  if (unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedUser) != 0 || setuid(kUnprivilegedUser) != 0)) {
    _exit(125);
  }
  if (chdir(working_dir) != 0) _exit(126);
  execve(program, arguments, environment);
  _exit(127);
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file, or an error other than EINTR, returns what was read so far.
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

PtyTerminal::PtyTerminal(const LaunchOptions& options)
    : emulator_(options.rows, options.cols), rows_(options.rows), cols_(options.cols) {
  vterm_output_set_callback(emulator_.vterm(), &PtyTerminal::on_output_answer, this);
  start(options);
}

PtyTerminal::~PtyTerminal() {
  // A program still running is killed with SIGKILL and reaped, so no child outlives the test.
  if (!ended_ && child_ > 0) {
    ::kill(child_, SIGKILL);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_fd_ >= 0) close(master_fd_);
  if (slave_fd_ >= 0) close(slave_fd_);
}

void PtyTerminal::start(const LaunchOptions& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0) fail("openpty");
  // Close-on-exec keeps both pty descriptors out of the executed program; the dup2 copies in the
  // child do not carry the flag, so its standard streams survive execve.
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);

  const std::string program = options.program.string();
  const std::string working_dir = options.working_dir.string();
  // argv holds only the program's file name as argv[0]; no further arguments are passed.
  std::vector<std::string> argument_texts = {options.program.filename().string()};
  std::vector<char*> arguments = pointers_to(argument_texts);
  // Arguments and environment are built before fork because the child must not allocate.
  std::vector<std::string> environment_texts = environment_for(options.environment);
  std::vector<char*> environment = pointers_to(environment_texts);

  child_ = fork();
  if (child_ < 0) fail("fork");
  if (child_ == 0) {
    // setsid leaves the child without a controlling terminal, so TIOCSCTTY can make the slave its
    // controlling terminal; window-size changes and the master's closing then reach it as signals
    // from its terminal.
    setsid();
    ioctl(slave_fd_, TIOCSCTTY, 0);
    dup2(slave_fd_, STDIN_FILENO);
    dup2(slave_fd_, STDOUT_FILENO);
    dup2(slave_fd_, STDERR_FILENO);
    exec_in_child(program.c_str(), working_dir.c_str(), arguments.data(), environment.data(),
                  options.unprivileged);
  }
  // The slave stays open here too: its mode can be read after the program
  // has ended, and its last output stays readable.
}

void PtyTerminal::on_output_answer(const char* bytes, std::size_t length, void* self) {
  const int fd = static_cast<PtyTerminal*>(self)->master_fd_;
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    // An error other than EINTR drops the rest of the answer; after hang_up the descriptor is -1
    // and nothing is sent.
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// One wait for output of at most `timeout`; tells whether any was read.
bool PtyTerminal::read_output(std::chrono::milliseconds timeout) {
  if (master_fd_ < 0) {  // hung up: only time passes
    // With no descriptors poll only sleeps, so wait_until still runs to its deadline after a
    // hang-up.
    poll(nullptr, 0, static_cast<int>(timeout.count()));
    return false;
  }
  pollfd ready{master_fd_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master_fd_, buffer, sizeof buffer);
  // End of file or a read error counts as no output, which also ends a settle loop.
  if (n <= 0) return false;
  // A read may end inside a character; libvterm would show the halves as two
  // bad characters, so the start waits for the rest, as a real terminal does.
  received_.append(buffer, static_cast<std::size_t>(n));
  // Example: a read ending in E2 95 leaves those two bytes in unfinished_utf8_; the next read,
  // starting with 9D, is joined to them and ╝ reaches the emulator whole.
  std::string bytes = std::exchange(unfinished_utf8_, {}) + std::string(buffer, static_cast<std::size_t>(n));
  const std::size_t complete = complete_utf8_prefix(bytes);
  unfinished_utf8_ = bytes.substr(complete);
  emulator_.write(std::string_view(bytes).substr(0, complete));
  return true;
}

bool PtyTerminal::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // done is tested before the first read, so a condition already true costs no wait.
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // False only when the time is up and done still fails.
    if (left <= 0ms) return false;
    // read_output returns as soon as output arrives, so done is rechecked after each chunk; the 20
    // ms cap keeps checking it often when nothing arrives.
    read_output(std::min(left, 20ms));
  }
  return true;
}

bool PtyTerminal::wait_for_text(int row, int col, std::string_view text, std::chrono::milliseconds timeout) {
  const int length = code_points_in(text);
  // length counts characters, not bytes, so a multibyte text is compared with that many cells.
  return wait_until([&] { return text_at(row, col, length) == text; }, timeout);
}

void PtyTerminal::settle(std::chrono::milliseconds quiet) {
  // Loops while reads bring output and returns after the first wait of `quiet` that brings none.
  while (read_output(quiet)) {
  }
}

void PtyTerminal::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Unlike the output callback, a failed write throws, including after hang_up, when the
    // descriptor is -1.
    if (n <= 0) fail("writing to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyTerminal::hang_up() {
  if (master_fd_ < 0) return;
  close(master_fd_);
  // From here reads only sleep and sends throw; the slave side stays open.
  master_fd_ = -1;
}

std::string PtyTerminal::text_at(int row, int col, int length) const {
  std::string text;
  // The loop stops at the last column, so a length running past the row's end returns fewer cells.
  for (int c = col; c < col + length && c < cols_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(emulator_.screen(), {row, c}, &cell);
    // A cell with no character, never written or erased, reads as one space.
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // A cell can hold a base character followed by combining characters, each appended in order.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      append_utf8(text, cell.chars[i]);
    }
  }
  return text;
}

std::string PtyTerminal::row_text(int row) const { return text_at(row, 0, cols_); }

std::string PtyTerminal::screen_text() const {
  std::string text;
  for (int row = 0; row < rows_; ++row) text += row_text(row) + "\n";
  return text;
}

CellStyle PtyTerminal::style_at(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(emulator_.screen(), {row, col}, &cell);
  CellStyle style;
  // libvterm marks default colours with a flag, so they come back as default_color rather than the
  // colour they resolve to.
  style.foreground = color_from(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  style.background = color_from(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  style.bold = cell.attrs.bold != 0;
  style.underline = cell.attrs.underline != 0;
  style.reverse = cell.attrs.reverse != 0;
  style.blink = cell.attrs.blink != 0;
  return style;
}

Cursor PtyTerminal::cursor() const {
  const VTermPos position = emulator_.cursor_position();
  return {position.row, position.col, emulator_.cursor_visible()};
}

void PtyTerminal::reap(int status) {
  // ended_ is set before settle, so running answers false from here on and the child is never
  // waited for twice.
  ended_ = termination_from(status);
  settle(20ms);  // the last output may arrive after the exit was noticed
}

bool PtyTerminal::running() {
  if (ended_) return false;
  int status = 0;
  // WNOHANG makes this a check, not a wait; any return other than child_ leaves ended_ empty.
  if (waitpid(child_, &status, WNOHANG) == child_) reap(status);
  return !ended_;
}

std::optional<Termination> PtyTerminal::wait_for_exit(std::chrono::milliseconds timeout) {
  // The result of wait_until is dropped: ended_ stays empty when the time ran out, which the
  // caller sees as no value.
  wait_until([&] { return !running(); }, timeout);
  return ended_;
}

void PtyTerminal::kill(int signal_number) {
  // Nothing is sent once the child has been reaped, since its pid may then belong to another
  // process.
  if (!ended_) ::kill(child_, signal_number);
}

void PtyTerminal::limit_file_size(unsigned long bytes) {
  rlimit limit{};
  // The current limits are read first so that only the soft limit changes and the hard limit
  // stays; calling this after the program ended throws.
  if (ended_ || prlimit(child_, RLIMIT_FSIZE, nullptr, &limit) != 0) fail("prlimit");
  limit.rlim_cur = bytes;
  if (prlimit(child_, RLIMIT_FSIZE, &limit, nullptr) != 0) fail("prlimit");
}

termios PtyTerminal::terminal_mode() const {
  termios mode{};
  if (tcgetattr(slave_fd_, &mode) != 0) fail("tcgetattr");
  return mode;
}

void PtyTerminal::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // The emulator gets the new size before the kernel does, so whatever the program redraws after
  // SIGWINCH lands on a screen of the new size.
  vterm_set_size(emulator_.vterm(), rows, cols);
  rows_ = rows;
  cols_ = cols;
  if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

DetachedRun run_without_terminal(const std::filesystem::path& program,
                                 const std::filesystem::path& working_dir) {
  int out_pipe[2];
  int err_pipe[2];
  // Both pipes are close-on-exec; only the dup2 copies on standard output and error reach the
  // program.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe");
  const std::string program_path = program.string();
  const std::string dir = working_dir.string();
  std::vector<std::string> argument_texts = {program.filename().string()};
  std::vector<char*> arguments = pointers_to(argument_texts);
  std::vector<std::string> environment_texts = environment_for({});
  std::vector<char*> environment = pointers_to(environment_texts);

  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    setsid();  // no controlling terminal either
    // Standard input reads /dev/null, so the program sees end of file at once.
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    exec_in_child(program_path.c_str(), dir.c_str(), arguments.data(), environment.data());
  }
  // The parent's write ends must be closed, or read_all would never see end of file while the
  // parent still held them.
  close(out_pipe[1]);
  close(err_pipe[1]);
  DetachedRun run;
  // The program's messages are short: reading one pipe after the other cannot
  // fill the other pipe's buffer.
  run.standard_output = read_all(out_pipe[0]);
  run.standard_error = read_all(err_pipe[0]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // The child is reaped only after both pipes reached end of file, retrying only on EINTR.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.termination = termination_from(status);
  return run;
}

void TempDir::add_executable(const std::string& name, std::string_view content) const {
  const std::filesystem::path file = path() / name;
  std::ofstream(file, std::ios::binary) << content;
  // Owner gets read, write and execute, the group read and execute, others nothing.
  std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

}  // namespace e2e
