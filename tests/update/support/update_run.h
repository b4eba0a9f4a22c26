// Runs the whole update program headless in the current directory: keys
// from a script, the screen read back as the operator saw it when the
// program waited for its next key. Each run starts on a fresh screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/headless.h"

namespace testing_support {

class UpdateRun {
 public:
  // Runs the program with `keys`; returns its exit status, or -1 when it
  // was still waiting for a key when the script ran out.
  int run_with_keys(const std::string& keys);

  // Lines and columns count from 1, as the program's screens do.
  std::string text(int line, int column, int length) const;
  std::uint8_t attr(int line, int column) const;
  int cursor_line() const { return screen_->presented_cursor_row() + 1; }
  int cursor_column() const { return screen_->presented_cursor_col() + 1; }
  platform::HeadlessBackend& screen() { return *screen_; }

 private:
  std::unique_ptr<platform::HeadlessBackend> screen_ = std::make_unique<platform::HeadlessBackend>();
};

// Key bytes as the program reads them.
std::string extended_key(int scan_code);

// Makes writes beyond `bytes` fail as on a full disk, for this process and
// also for root; SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long saved_current_;
  void (*previous_handler_)(int);
};

}  // namespace testing_support
