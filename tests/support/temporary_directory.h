// A fresh directory under the system's temporary directory, removed with
// everything in it at the end: where the tests, the fuzz targets and the
// benchmarks make their files and shops.
#pragma once

#include <filesystem>
#include <string_view>

namespace testing_support {

class TemporaryDirectory {
 public:
  // Named <temporary directory>/<prefix>-XXXXXX; throws when it cannot be made.
  explicit TemporaryDirectory(std::string_view prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
