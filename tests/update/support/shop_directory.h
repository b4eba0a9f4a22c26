// A fresh, empty directory that the test works in, as the update program
// works in the shop's directory; removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class ShopDirectory {
 public:
  ShopDirectory();
  ~ShopDirectory();
  ShopDirectory(const ShopDirectory&) = delete;
  ShopDirectory& operator=(const ShopDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Files by plain name, in the directory the test works in.
  static void put(const std::string& name, const std::string& bytes);
  static std::string contents(const std::string& name);

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace testing_support
