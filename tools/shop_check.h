// The check of a shop's nine data files for framing and consistency, the way
// zkupd and the rest of the suite expect to find them. Each file is read front
// to back once or twice, so a shop of any size is checked in the same memory.
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

namespace shop_tools {

// Writes one line per problem to `out`, naming the file and, where there is
// one, the record number; past the first damaged records of a file, a count.
// True when no problem was found.
bool check_shop(const std::filesystem::path& dir, std::ostream& out);

// The below-minimum flag an item record holds: '1' when the on-hand count is
// at most the minimum limit (both four digits), else '0'.
constexpr char below_minimum_flag(std::string_view on_hand, std::string_view min_limit) {
  return on_hand <= min_limit ? '1' : '0';
}

}  // namespace shop_tools
