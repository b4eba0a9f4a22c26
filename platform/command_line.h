// The one command-line convention every program of the suite shares:
// --help or --version as the only argument prints and ends the program.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace platform {

// The exit status when the arguments were --help (prints `usage`) or
// --version (prints "`program` `version`"), alone; nothing otherwise.
inline std::optional<int> answer_help_or_version(int argc, char** argv, const char* program,
                                                 const char* usage, const char* version) {
  if (argc != 2) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argument == "--help") return std::fputs(usage, stdout) < 0;
  if (argument == "--version") return std::printf("%s %s\n", program, version) < 0;
  return std::nullopt;
}

}  // namespace platform
