// Building the bytes of fixed-length records in tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// `text` cut or filled with blanks to `width` bytes.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  result.resize(width, ' ');
  return result;
}

// `record` with `bytes` written over it from `offset` on.
inline std::string changed(std::string record, std::size_t offset, std::string_view bytes) {
  return record.replace(offset, bytes.size(), bytes);
}

}  // namespace testing_support
