/*
 * Reads typed text as digits through each character's low four bits, and writes a number back as
 * fixed-width zero-filled digits.
 */
#include "update/digits.h"

namespace update {
namespace {

unsigned low_four_bits(char c) { return static_cast<unsigned char>(c) & 0x0Fu; }

}  // namespace

std::string text_to_digits(std::string_view text) {
  std::string digits(text);
  for (char& c : digits) c = static_cast<char>('0' + low_four_bits(c));
  return digits;
}

unsigned long digits_value(std::string_view text) {
  unsigned long value = 0;
  for (char c : text) value = value * 10 + low_four_bits(c);
  return value;
}

std::string zero_filled(unsigned long value, std::size_t width) {
  std::string digits(width, '0');
  // Fills from the right until width or value runs out, so 1234 in width 3 gives "234" and 5 in
  // width 3 gives "005".
  for (std::size_t i = width; i > 0 && value > 0; --i, value /= 10) {
    digits[i - 1] = static_cast<char>('0' + value % 10);
  }
  return digits;
}

}  // namespace update
