// Keys as the programs read them: a plain key is its byte, an extended key
// 0 followed by its scan code.
#pragma once

#include <string>

#include "platform/key_decoder.h"

namespace testing_support {

inline std::string plain_key(int code) { return std::string(1, static_cast<char>(code)); }
// The braces build the string from two characters, so the leading zero byte stays in it: a scan
// code of 5 gives the bytes 0 and 5.
inline std::string extended_key(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

// Each plain key is the one byte of the decoder's key code.
inline const std::string kEnter = plain_key(platform::key::kEnter);
inline const std::string kTab = plain_key(platform::key::kTab);
inline const std::string kBackspace = plain_key(platform::key::kBackspace);
inline const std::string kEsc = plain_key(platform::key::kEscape);
// Extended keys are two bytes long, so the length of a script counts each of them twice.
inline const std::string kShiftTab = extended_key(platform::scan::kShiftTab);
inline const std::string kUp = extended_key(platform::scan::kUp);
inline const std::string kDown = extended_key(platform::scan::kDown);
inline const std::string kLeft = extended_key(platform::scan::kLeft);
inline const std::string kRight = extended_key(platform::scan::kRight);
inline const std::string kHome = extended_key(platform::scan::kHome);
inline const std::string kEnd = extended_key(platform::scan::kEnd);
inline const std::string kDelete = extended_key(platform::scan::kDel);

// `key` typed `count` times.
inline std::string times(int count, const std::string& key) {
  std::string keys;
  // A count of zero or less gives the empty string, and times(2, kShiftTab) gives four bytes.
  for (int i = 0; i < count; ++i) keys += key;
  return keys;
}
inline std::string tabs(int count) { return times(count, kTab); }

}  // namespace testing_support
