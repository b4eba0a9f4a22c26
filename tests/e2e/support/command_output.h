// A shell command run to its end, with what it printed on standard output
// and standard error together.
#pragma once

#include <string>

namespace e2e {

struct Output {
  int status;
  std::string text;
};

Output run(const std::string& command);

}  // namespace e2e
