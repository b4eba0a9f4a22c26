// Lowers one of this process's limits until it goes out of scope. The tests
// may run as root, where permissions refuse nothing, so the limits bring
// about file failures: a file size limit makes writes beyond it fail as on a
// full disk, no open files makes every open fail. SIGXFSZ is ignored
// meanwhile, so that a refused write fails instead of ending the process.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testing_support {

class ProcessLimit {
 public:
  ProcessLimit(int resource, rlim_t limit) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(resource_, &lowered);
  }
  ~ProcessLimit() {
    ::setrlimit(resource_, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  ProcessLimit(const ProcessLimit&) = delete;
  ProcessLimit& operator=(const ProcessLimit&) = delete;

 private:
  int resource_;
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// Writes beyond `bytes` fail as on a full disk.
class FileSizeLimit : public ProcessLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : ProcessLimit(RLIMIT_FSIZE, bytes) {}
};

}  // namespace testing_support
