/*
 * Creates the directory with mkdtemp and deletes its whole tree on destruction, so the object's
 * lifetime bounds the files made in it.
 */
#include "tests/support/temporary_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace testing_support {

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
  std::string name_template = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  // mkdtemp rewrites the Xs in the buffer itself, so name_template then holds the real path.
  if (::mkdtemp(name_template.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make " + name_template);
  }
  path_ = name_template;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
