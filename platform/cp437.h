// Code page 437 and Unicode. Every byte shown on the terminal passes through
// the one 256-entry table here, so control bytes show as their PC glyphs and
// never reach the terminal raw.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The Unicode code point that shows the CP437 byte (0x00 and 0xFF show blank).
char32_t cp437_to_unicode(std::uint8_t byte);

// The CP437 byte for a code point, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t code_point);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
