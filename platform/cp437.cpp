#include "platform/cp437.h"

#include <string_view>

namespace platform {
namespace {

// One row per 16 bytes. 0x00 shows as a blank and 0xFF as a no-break space,
// the way the PC shows them; 0x01-0x1F and 0x7F are the PC's glyphs.
constexpr std::u32string_view kCp437 =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./"
    U"0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNO"
    U"PQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmno"
    U"pqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kCp437.size() == 256);

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_encodable(char32_t code_point) {
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  return code_point <= 0x10FFFF && !surrogate;
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t byte) { return kCp437[byte]; }

// Only printable bytes come back: a typed or pasted glyph of a control byte
// ("←" is 0x1B, "♪" is 0x0D, "⌂" is 0x7F) must not act as Escape, Enter or
// Backspace.
int unicode_to_cp437(char32_t code_point) {
  if (code_point < 0x20 || code_point == 0x7F) return -1;
  if (code_point < 0x7F) return static_cast<int>(code_point);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (kCp437[byte] == code_point) return byte;
  }
  return -1;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (!is_encodable(code_point)) code_point = kReplacementCharacter;
  auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code_point < 0x80) {
    out += byte(code_point);
  } else if (code_point < 0x800) {
    out += byte(0xC0 | (code_point >> 6));
    out += byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += byte(0xE0 | (code_point >> 12));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  } else {
    out += byte(0xF0 | (code_point >> 18));
    out += byte(0x80 | ((code_point >> 12) & 0x3F));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  }
}

}  // namespace platform
