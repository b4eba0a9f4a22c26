/*
 * Runs the update program on a fresh headless backend for each run, and lowers and restores the
 * soft file size limit.
 */
#include "update/support/update_run.h"

#include <sys/resource.h>

#include <csignal>

#include "update/update_program.h"

namespace testing_support {

int UpdateRun::run_with_keys(const std::string& keys) {
  // A new backend each run, so nothing of an earlier run's screen or keys is left.
  screen_ = std::make_unique<platform::HeadlessBackend>();
  platform::install_backend(*screen_);
  screen_->type(keys);
  update::UpdateProgram program;
  try {
    program.run();
  } catch (const platform::ProgramExit& exit) {
    return exit.status;
  } catch (const platform::ScriptExhausted&) {
  }
  return -1;
}

std::string UpdateRun::text(int line, int column, int length) const {
  return screen_->text_at(line - 1, column - 1, length);
}

std::uint8_t UpdateRun::attr(int line, int column) const { return screen_->attr_at(line - 1, column - 1); }

std::string extended_key(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is saved and later restored; the hard limit stays as read.
  saved_current_ = limit.rlim_cur;
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // The limit is read again so that the hard limit in force now is kept.
  limit.rlim_cur = saved_current_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_handler_);
}

}  // namespace testing_support
