/*
 * Checks the mapping between code page 437 bytes and Unicode code points in both directions, and
 * the UTF-8 encoder. cp437_to_unicode gives a visible glyph for every byte. unicode_to_cp437
 * returns -1 for anything that must not become a key byte: controls, the glyphs shown for control
 * bytes, and code points outside the table.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform {
namespace {

struct Glyph {
  std::uint8_t byte;
  char32_t code_point;
};

// Samples bytes from the control range, ASCII, the accented letters and the box-drawing range,
// each with the glyph it should show.
constexpr Glyph kSpotValues[] = {
    {0x01, U'☺'},  {0x07, U'•'}, {0x0D, U'♪'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'},
    {0x5C, U'\\'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9B, U'¢'}, {0x9E, U'₧'}, {0xA9, U'⌐'},
    {0xB0, U'░'},  {0xB3, U'│'}, {0xBA, U'║'}, {0xBB, U'╗'}, {0xBC, U'╝'}, {0xBF, U'┐'}, {0xC4, U'─'},
    {0xC5, U'┼'},  {0xC8, U'╚'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xD9, U'┘'}, {0xDA, U'┌'}, {0xDB, U'█'},
    {0xE1, U'ß'},  {0xE6, U'µ'}, {0xEE, U'ε'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFD, U'²'}, {0xFE, U'■'},
};

TEST(Cp437, SpotValuesShowTheirGlyphsAndComeBackFromThem) {
  for (const Glyph& g : kSpotValues) {
    EXPECT_EQ(cp437_to_unicode(g.byte), g.code_point) << "byte " << int(g.byte);
    // Bytes below 0x20 and 0x7F show glyphs that deliberately do not map back, so only the other
    // bytes are checked in reverse.
    if (g.byte >= 0x20 && g.byte != 0x7F) {
      EXPECT_EQ(unicode_to_cp437(g.code_point), g.byte) << "byte " << int(g.byte);
    }
  }
}

TEST(Cp437, NullAndLastByteShowBlank) {
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  // 0xFF shows as the no-break space, which keeps it distinct from the plain blank that 0x20 and
  // 0x00 show.
  EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
  EXPECT_EQ(unicode_to_cp437(U' '), 0x20) << "a typed blank is the blank, not the null byte";
  EXPECT_EQ(unicode_to_cp437(U'\u00A0'), 0xFF);
}

TEST(Cp437, EveryPrintableByteRoundTrips) {
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(byte))), byte) << "byte " << byte;
  }
}

TEST(Cp437, NoByteShowsAsAControlCharacterAndNoGlyphIsShared) {
  std::set<char32_t> seen;
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    const char32_t cp = cp437_to_unicode(static_cast<std::uint8_t>(byte));
    // The loop starts at 0x01 because 0x00 shares the blank with 0x20. Every other glyph must
    // avoid the C0 controls, DEL and the C1 range 0x80 to 0x9F.
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) << "byte " << byte;
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << byte << " repeats a glyph";
  }
}

TEST(Cp437, ControlsAndTheirGlyphsNeverBecomeKeyBytes) {
  for (char32_t cp = 0; cp < 0x20; ++cp) EXPECT_EQ(unicode_to_cp437(cp), -1) << int(cp);
  EXPECT_EQ(unicode_to_cp437(0x7F), -1);
  // Pasted glyphs of control bytes must not act as Escape, Enter or Backspace.
  for (char32_t glyph : {U'←', U'♪', U'◙', U'⌂', U'☺', U'○'}) {
    EXPECT_EQ(unicode_to_cp437(glyph), -1) << int(glyph);
  }
}

TEST(Cp437, CodePointsOutsideTheTableHaveNoByte) {
  // 0x80 and 0x9B are C1 controls, 0x110000 lies past Unicode, and the rest are characters code
  // page 437 does not have.
  const char32_t outside[] = {0x80, 0x9B, U'€', U'Ā', U'©', U'😀', 0x110000};
  for (char32_t cp : outside) {
    EXPECT_EQ(unicode_to_cp437(cp), -1) << int(cp);
  }
}

TEST(Cp437, Utf8Encoding) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {U'A', "A"},
      {U'¢', "\xC2\xA2"},
      {U'←', "\xE2\x86\x90"},
      {U'╔', "\xE2\x95\x94"},
      {U'😀', "\xF0\x9F\x98\x80"},
      {char32_t{0xD800}, "\xEF\xBF\xBD"},    // a lone surrogate cannot be encoded
      {char32_t{0x110000}, "\xEF\xBF\xBD"},  // nor anything past Unicode
  };
  for (const auto& c : cases) {
    // Starting from "x" shows that append_utf8 appends instead of replacing. Code points that
    // cannot be encoded become the three bytes of the replacement character.
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << int(c.code_point);
  }
}

}  // namespace
}  // namespace platform
