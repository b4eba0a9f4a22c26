// The check of a shop's nine data files for framing and consistency, the way
// zkupd and the rest of the suite expect to find them. Each file is read front
// to back once or twice, so a shop of any size is checked in the same memory.
#pragma once

#include <filesystem>
#include <ostream>

namespace shop_tools {

// Writes one line per problem to `out`, naming the file and, where there is
// one, the record number; past the first damaged records of a file, a count.
// True when no problem was found.
bool check_shop(const std::filesystem::path& dir, std::ostream& out);

}  // namespace shop_tools
