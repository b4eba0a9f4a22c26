/*
 * Makes the temporary shop directory the working directory for the object's life, and reads and
 * writes whole files there by plain name.
 */
#include "update/support/shop_directory.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace testing_support {

ShopDirectory::ShopDirectory() : previous_(fs::current_path()) { fs::current_path(path()); }

ShopDirectory::~ShopDirectory() { fs::current_path(previous_); }

void ShopDirectory::put(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string ShopDirectory::contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // A missing file reads as the empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
