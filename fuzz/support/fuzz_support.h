// What the fuzz targets share: a reader that takes a fuzz input apart, the
// check that stops the run at a broken invariant, and a scratch directory
// for the files a target works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace fuzz_support {

// Takes an input apart from the front. Past its end every byte reads as 0
// and every string as empty, so any input is a complete one.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return bytes_.empty(); }
  std::uint8_t byte();
  // Up to `count` bytes.
  std::string bytes(std::size_t count);
  std::string rest();

 private:
  std::string_view bytes_;
};

// A broken invariant: tells which and aborts, which libFuzzer reports as a
// crash with the input that caused it.
[[noreturn]] void broken(std::string_view invariant, std::string_view details = {});
// `details` is a text, or a function that makes one only when the invariant
// is broken (the checks run millions of times).
template <typename Details = std::string_view>
void check(bool holds, std::string_view invariant, Details&& details = {}) {
  if (holds) return;
  if constexpr (std::is_invocable_v<Details>) {
    broken(invariant, details());
  } else {
    broken(invariant, details);
  }
}

// A directory of its own for this process, made on first use and removed
// when the process ends normally.
const std::string& scratch_directory();

// Writes and reads a whole file; a failure is the target's own fault and
// stops the run.
void put_file(const std::string& path, std::string_view bytes);
std::string file_contents(const std::string& path);

// The bytes as C-escaped text, for a report.
std::string escaped(std::string_view bytes);

}  // namespace fuzz_support
