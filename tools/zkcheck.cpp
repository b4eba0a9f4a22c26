// zkcheck: checks the nine data files in a directory for framing and
// consistency, the way zkupd and the rest of the suite expect to find them.
//
//   zkcheck [DIR]
//
// DIR is the current directory when none is given. Prints one line per
// problem, naming the file and, where there is one, the record number, or
// "ok". Exit status 0 when clean, 1 when problems were found, 2 when the
// check could not run.

#include <filesystem>
#include <iostream>
#include <string_view>

#include "tools/shop_check.h"

namespace {

constexpr const char* kUsage =
    "usage: zkcheck [DIR]\n"
    "  checks the data files of the shop in DIR (the current directory when none is\n"
    "  given); prints one line per problem, or \"ok\".\n"
    "  Exit status: 0 clean, 1 problems found, 2 could not run.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::cerr << kUsage;
    return 2;
  }
  const std::filesystem::path dir(argc == 2 ? argv[1] : ".");
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    std::cerr << "zkcheck: " << dir.string() << " is not a directory\n";
    return 2;
  }
  if (!shop_tools::check_shop(dir, std::cout)) return 1;
  std::cout << "ok\n";
  return 0;
}
