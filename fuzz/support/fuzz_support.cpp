/*
 * Implements the shared fuzz helpers: InputReader eats its view from the front, broken reports and
 * aborts, and the rest write, read and name scratch files for the targets' checks and reports.
 */
#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tests/support/temporary_directory.h"

namespace fuzz_support {

std::uint8_t InputReader::byte() {
  // Past the end it gives 0 instead of failing, so a short input still drives a whole run.
  if (bytes_.empty()) return 0;
  const auto first = static_cast<std::uint8_t>(bytes_.front());
  bytes_.remove_prefix(1);
  return first;
}

std::string InputReader::bytes(std::size_t count) {
  // substr clips the count to what is left, so asking 6 with 4 left gives those 4, and later calls
  // give empty strings.
  const std::string_view taken = bytes_.substr(0, count);
  bytes_.remove_prefix(taken.size());
  return std::string(taken);
}

std::string InputReader::rest() { return bytes(bytes_.size()); }

void broken(std::string_view invariant, std::string_view details) {
  std::cerr << "broken invariant: " << invariant << '\n';
  if (!details.empty()) std::cerr << details << '\n';
  std::abort();
}

const std::string& scratch_directory() {
  // Both statics are made on the first call only, so every caller in the process shares one
  // directory.
  static const testing_support::TemporaryDirectory directory("zk-fuzz");
  static const std::string path = directory.path().string();
  return path;
}

void put_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check lets a failed final flush show in the stream's state.
  out.close();
  check(static_cast<bool>(out), "a scratch file can be written", path);
}

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  check(static_cast<bool>(in), "a scratch file can be read", path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // A backslash is escaped too, as \x5C, so every backslash in the report starts an escape; a
    // line feed gives \x0A.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return text;
}

}  // namespace fuzz_support
