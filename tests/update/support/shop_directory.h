// A fresh, empty directory that the test works in, as the update program
// works in the shop's directory; removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temporary_directory.h"

namespace testing_support {

class ShopDirectory {
 public:
  ShopDirectory();
  ~ShopDirectory();
  ShopDirectory(const ShopDirectory&) = delete;
  ShopDirectory& operator=(const ShopDirectory&) = delete;

  const std::filesystem::path& path() const { return directory_.path(); }

  // Files by plain name, in the directory the test works in.
  static void put(const std::string& name, const std::string& bytes);
  static std::string contents(const std::string& name);

 private:
  TemporaryDirectory directory_{"zk-shop"};
  std::filesystem::path previous_;
};

}  // namespace testing_support
