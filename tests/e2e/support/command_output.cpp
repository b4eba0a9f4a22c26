/*
 * Runs a command through popen with standard error merged into the pipe, returning all printed
 * text and its exit status, or status -1 when popen fails.
 */
#include "e2e/support/command_output.h"

#include <sys/wait.h>

#include <cstdio>

namespace e2e {

Output run(const std::string& command) {
  Output output{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output.text += buffer;
  output.status = WEXITSTATUS(pclose(pipe));
  return output;
}

}  // namespace e2e
