// Work done in a child process, so that a test can kill it part way, crash
// it or hang it without taking the test run with it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// Runs `body` in a child process and returns what it returned, or "killed by
// <signal>" when the child did not finish: a crash, a signal it was meant to
// die of, or a hang that the alarm ended after `seconds`, so that a
// regression fails instead of stopping the test run.
std::string in_child_process(const std::function<std::string()>& body, unsigned seconds = 20);

// A child process started on `body` that the test ends when it chooses. It
// has told the test that it began (after `ready`, when given) by the time
// the constructor returns; the destructor kills it if it still runs.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<void()>& body, const std::function<void()>& ready = nullptr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends `signal_number` and waits for the end; returns the wait status.
  int kill_and_wait(int signal_number);
  // Waits for the end; returns the wait status.
  int wait();

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
