#include "bench/support/bench_directory.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

BenchDirectory::BenchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zk-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(EXIT_FAILURE);
  }
  path_ = pattern;
}

BenchDirectory::~BenchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void make_demo_shop(const std::filesystem::path& directory) {
  const std::filesystem::path zkshop = std::filesystem::canonical("/proc/self/exe").parent_path() / "zkshop";
  const std::string command = zkshop.string() + " " + directory.string() + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "zkshop could not make the demo shop in %s\n", directory.c_str());
    std::exit(EXIT_FAILURE);
  }
}

}  // namespace bench
