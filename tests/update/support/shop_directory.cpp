#include "update/support/shop_directory.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

ShopDirectory::ShopDirectory() {
  std::string name_template = (fs::temp_directory_path() / "zk-shop-XXXXXX").string();
  if (mkdtemp(name_template.data()) == nullptr) throw std::runtime_error("cannot make a test directory");
  path_ = name_template;
  previous_ = fs::current_path();
  fs::current_path(path_);
}

ShopDirectory::~ShopDirectory() {
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ShopDirectory::put(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string ShopDirectory::contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
