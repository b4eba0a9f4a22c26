/*
 * Runs test code in a forked child and reports back to the parent through a pipe. in_child_process
 * sends the body's string through the pipe and turns a death by signal into a message instead.
 * ChildProcess uses the pipe only to learn that the child has finished `ready`. It then keeps the
 * pid until wait or kill_and_wait reaps it, after which pid_ is -1 and both calls return 0.
 */
#include "update/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace testing_support {
namespace {

void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A failed or empty write ends the loop, so the parent may get a cut text.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    // EINTR retries the read; any other error keeps what was read so far. The loop ends at end of
    // file, once every write end of the pipe is closed.
    if (n < 0 && errno != EINTR) break;
  }
  return text;
}

int wait_for(pid_t pid) {
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return wait_status;
}

}  // namespace

std::string in_child_process(const std::function<std::string()>& body, unsigned seconds) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::alarm(seconds);
    write_all(pipe_fds[1], body());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The pipe is read before waiting, so a child that writes more than the pipe holds is not left
  // blocked.
  const std::string result = read_to_end(pipe_fds[0]);
  ::close(pipe_fds[0]);
  const int wait_status = wait_for(child);
  if (WIFSIGNALED(wait_status)) return std::string("killed by ") + ::strsignal(WTERMSIG(wait_status));
  return result;
}

ChildProcess::ChildProcess(const std::function<void()>& body, const std::function<void()>& ready) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("no pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("no fork");
  if (pid_ == 0) {
    ::close(pipe_fds[0]);
    ::alarm(20);  // never outlives a test that failed to end it
    if (ready) ready();
    write_all(pipe_fds[1], "r");
    ::close(pipe_fds[1]);
    body();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  read_to_end(pipe_fds[0]);
  ::close(pipe_fds[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) kill_and_wait(SIGKILL);
}

int ChildProcess::kill_and_wait(int signal_number) {
  if (pid_ <= 0) return 0;
  ::kill(pid_, signal_number);
  return wait();
}

int ChildProcess::wait() {
  if (pid_ <= 0) return 0;
  const int wait_status = wait_for(pid_);
  pid_ = -1;
  return wait_status;
}

}  // namespace testing_support
