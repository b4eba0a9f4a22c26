/*
 * Starts ./name with posix_spawn, its signal actions reset and nothing blocked, then waits for it.
 * Returns 0, or posix_spawn's error number.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace platform {
namespace {

// The child starts with default signal actions and nothing blocked, whatever
// the parent has set up for itself.
void reset_signals_for_child(posix_spawnattr_t& attributes) {
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t nothing;
  sigemptyset(&nothing);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &nothing);
  // Without these flags the two signal sets are ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace

int spawn_and_wait(const std::string& name) {
  // The "./" prefix confines posix_spawn to the current directory.
  const std::string path = "./" + name;
  // argv holds only the bare name; the const_cast fits posix_spawn's char* const[] parameter.
  char* const arguments[] = {const_cast<char*>(name.c_str()), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  reset_signals_for_child(attributes);
  pid_t child = 0;
  const int result = posix_spawn(&child, path.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return result;
  int status = 0;
  // Retries a wait cut short by a signal; the child's status is never read.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace platform
