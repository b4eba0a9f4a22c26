// Where the benchmarks work: a fresh directory under the system's temporary
// directory, removed with everything in it at the end, and the demo shop that
// zkshop (built beside the benchmarks) makes in one. A failure ends the
// benchmark: its figures would mean nothing.
#pragma once

#include <filesystem>

#include "tests/support/temporary_directory.h"

namespace bench {

class BenchDirectory : public testing_support::TemporaryDirectory {
 public:
  BenchDirectory() : TemporaryDirectory("zk-bench") {}
};

void make_demo_shop(const std::filesystem::path& directory);

}  // namespace bench
