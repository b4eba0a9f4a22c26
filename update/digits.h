// Numbers held as text. Where a typed field of n characters stands for an
// n-digit number (a vendor number, an item number, a vendor code, a zip
// code) each character becomes the digit whose value is its low four bits:
// a digit stays itself, a blank becomes "0", so the alignment of what was
// typed decides the number ("12" typed at the left of four positions is
// 1200). The same rule reads the six-digit numbers of the key searches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace update {

// Each character replaced by the digit of its low four bits. A character
// whose low four bits exceed 9 gives one of ":" to "?".
std::string text_to_digits(std::string_view text);

// The number that `text` stands for under the same rule.
unsigned long digits_value(std::string_view text);

// The last `width` digits of `value`, zero-filled on the left.
std::string zero_filled(unsigned long value, std::size_t width);

}  // namespace update
