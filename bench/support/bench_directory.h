// Where the benchmarks work: a fresh directory under the system's temporary
// directory, removed with everything in it at the end, and the demo shop that
// zkshop (built beside the benchmarks) makes in one. A failure ends the
// benchmark: its figures would mean nothing.
#pragma once

#include <filesystem>

namespace bench {

class BenchDirectory {
 public:
  BenchDirectory();
  ~BenchDirectory();
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void make_demo_shop(const std::filesystem::path& directory);

}  // namespace bench
