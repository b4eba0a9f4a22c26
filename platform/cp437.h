// Code page 437 and Unicode. Every byte shown on the terminal passes through
// the one 256-entry table here, so control bytes show as their PC glyphs and
// never reach the terminal raw.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The Unicode code point that shows the CP437 byte (0x00 and 0xFF show blank).
char32_t cp437_to_unicode(std::uint8_t byte);

// The CP437 byte for a typed code point, or -1 when code page 437 has none.
// Only printable bytes (0x20-0x7E, 0x80-0xFF) come back: ASCII controls and
// the glyphs of the control bytes give -1, since those bytes are keys.
int unicode_to_cp437(char32_t code_point);

// The glyphs of a double-line box.
namespace double_box {
inline constexpr std::uint8_t kTopLeft = 0xC9;
inline constexpr std::uint8_t kTopRight = 0xBB;
inline constexpr std::uint8_t kBottomLeft = 0xC8;
inline constexpr std::uint8_t kBottomRight = 0xBC;
inline constexpr std::uint8_t kVertical = 0xBA;
inline constexpr std::uint8_t kHorizontal = 0xCD;
}  // namespace double_box

// Surrogates and values past U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
