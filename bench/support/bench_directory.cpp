/*
 * Runs zkshop, taken from beside the running executable, on the given directory to make the demo
 * shop there. A nonzero exit ends the process with a message.
 */
#include "bench/support/bench_directory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

void make_demo_shop(const std::filesystem::path& directory) {
  const std::filesystem::path zkshop = std::filesystem::canonical("/proc/self/exe").parent_path() / "zkshop";
  const std::string command = zkshop.string() + " " + directory.string() + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "zkshop could not make the demo shop in %s\n", directory.c_str());
    std::exit(EXIT_FAILURE);
  }
}

}  // namespace bench
