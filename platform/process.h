// Starting a program of the suite and waiting for it.
#pragma once

#include <string>

namespace platform {

// Starts the program file `name` from the current directory only (never a
// search of PATH), with no arguments and this process's environment, and
// waits for it to end. Returns 0 when it started (its exit status is not
// looked at), otherwise the errno of the failure to start.
int spawn_and_wait(const std::string& name);

}  // namespace platform
