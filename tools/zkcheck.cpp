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
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "tools/shop_check.h"

namespace {

constexpr const char* kUsage =
    "usage: zkcheck [DIR]\n"
    "       zkcheck --help | --version\n"
    "  checks the data files of the shop in DIR (the current directory when none is\n"
    "  given); prints one line per problem, or \"ok\".\n"
    "  Exit status: 0 clean, 1 problems found, 2 could not run.\n";

int usage_error(std::string_view problem) {
  std::cerr << "zkcheck: " << problem << '\n' << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const auto status = platform::answer_help_or_version(argc, argv, "zkcheck", kUsage, ZK_VERSION))
    return *status;
  if (args.size() > 1) return usage_error("one directory at a time");
  if (args.size() == 1 && args[0].starts_with('-'))
    return usage_error("unknown option " + std::string(args[0]));
  const std::filesystem::path dir(args.empty() ? "." : args[0]);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(dir, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    std::cerr << "zkcheck: " << dir.string() << ": " << error.message() << '\n';
    return 2;
  }
  if (!std::filesystem::exists(status)) {
    std::cerr << "zkcheck: " << dir.string() << " does not exist\n";
    return 2;
  }
  if (!std::filesystem::is_directory(status)) {
    std::cerr << "zkcheck: " << dir.string() << " is not a directory\n";
    return 2;
  }
  if (!shop_tools::check_shop(dir, std::cout)) return 1;
  std::cout << "ok\n";
  return 0;
}
