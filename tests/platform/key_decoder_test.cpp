/*
 * Checks the decoder that turns raw terminal input into PC-style key codes. A plain byte gives one
 * code; an escape sequence gives a zero followed by a scan code; a UTF-8 character gives a code
 * page 437 byte. Callers feed bytes, advance time with tick, and pull codes while has_key holds;
 * pending reports input held back for more bytes. A lone ESC is released only after
 * kEscapeTimeoutMs of silence, and unfinished input is dropped at the same point, so tick drives
 * both.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

// The longest gap that must not end a wait. Bytes fed with this gap between them must decode the
// same as bytes fed together.
constexpr int kJustUnderTimeout = KeyDecoder::kEscapeTimeoutMs - 1;

// Drains every ready key in order, leaving the decoder with none ready.
std::vector<int> take_keys(KeyDecoder& decoder) {
  std::vector<int> keys;
  while (decoder.has_key()) keys.push_back(decoder.next_key());
  return keys;
}

// Feeds the bytes one by one with gap_ms passing after each.
std::vector<int> decode(const std::string& bytes, int gap_ms = 0) {
  KeyDecoder decoder;
  for (const char byte : bytes) {
    decoder.feed(static_cast<std::uint8_t>(byte));
    decoder.tick(gap_ms);
  }
  return take_keys(decoder);
}

// The two codes of an extended key as the PC keyboard interface reports it: zero, then the scan
// code.
std::vector<int> extended(int scan_code) { return {0, scan_code}; }

// One input and the exact codes it must yield. In the table, modifier parameters are dropped, so
// ctrl-up is up. Unknown sequences, mouse reports and paste markers vanish through their final
// byte. ESC before a byte that starts no sequence yields 27 and then that byte. A broken UTF-8
// character is dropped, while the byte that broke it is decoded afresh.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

// One case a line; some keep a hex escape apart from the text after it.
// clang-format off
const std::vector<Case> kCompleteInputs = {
    {"up CSI", "\x1b[A", extended(scan::kUp)},
    {"down CSI", "\x1b[B", extended(scan::kDown)},
    {"right CSI", "\x1b[C", extended(scan::kRight)},
    {"left CSI", "\x1b[D", extended(scan::kLeft)},
    {"up SS3", "\x1bOA", extended(scan::kUp)},
    {"down SS3", "\x1bOB", extended(scan::kDown)},
    {"right SS3", "\x1bOC", extended(scan::kRight)},
    {"left SS3", "\x1bOD", extended(scan::kLeft)},
    {"home 1~", "\x1b[1~", extended(scan::kHome)},
    {"home 7~", "\x1b[7~", extended(scan::kHome)},
    {"home CSI H", "\x1b[H", extended(scan::kHome)},
    {"home SS3 H", "\x1bOH", extended(scan::kHome)},
    {"end 4~", "\x1b[4~", extended(scan::kEnd)},
    {"end 8~", "\x1b[8~", extended(scan::kEnd)},
    {"end CSI F", "\x1b[F", extended(scan::kEnd)},
    {"end SS3 F", "\x1bOF", extended(scan::kEnd)},
    {"insert", "\x1b[2~", extended(scan::kIns)},
    {"delete", "\x1b[3~", extended(scan::kDel)},
    {"page up", "\x1b[5~", extended(scan::kPgUp)},
    {"page down", "\x1b[6~", extended(scan::kPgDn)},
    {"F1 SS3", "\x1bOP", extended(59)},
    {"F2 SS3", "\x1bOQ", extended(60)},
    {"F3 SS3", "\x1bOR", extended(61)},
    {"F4 SS3", "\x1bOS", extended(62)},
    {"F1 11~", "\x1b[11~", extended(59)},
    {"F2 12~", "\x1b[12~", extended(60)},
    {"F3 13~", "\x1b[13~", extended(61)},
    {"F4 14~", "\x1b[14~", extended(62)},
    {"F1 console", "\x1b[[A", extended(59)},
    {"F2 console", "\x1b[[B", extended(60)},
    {"F3 console", "\x1b[[C", extended(61)},
    {"F4 console", "\x1b[[D", extended(62)},
    {"F5 console", "\x1b[[E", extended(63)},
    {"F5", "\x1b[15~", extended(63)},
    {"F6", "\x1b[17~", extended(64)},
    {"F7", "\x1b[18~", extended(65)},
    {"F8", "\x1b[19~", extended(66)},
    {"F9", "\x1b[20~", extended(67)},
    {"F10", "\x1b[21~", extended(scan::kF10)},
    {"F11", "\x1b[23~", extended(scan::kF11)},
    {"F12", "\x1b[24~", extended(scan::kF12)},
    {"shift-tab CSI Z", "\x1b[Z", extended(scan::kShiftTab)},
    {"shift-tab console", "\x1b\t", extended(scan::kShiftTab)},

    {"ctrl-up is up", "\x1b[1;5A", extended(scan::kUp)},
    {"shift-delete is delete", "\x1b[3;2~", extended(scan::kDel)},
    {"shift-home is home", "\x1b[1;2H", extended(scan::kHome)},
    {"ctrl-home 1~ is home", "\x1b[1;5~", extended(scan::kHome)},
    {"ctrl-F5 is F5", "\x1b[15;5~", extended(63)},
    {"shift-F1 xterm is F1", "\x1b[1;2P", extended(59)},
    {"modified SS3 F1 is F1", "\x1bO2P", extended(59)},

    {"enter CR", "\r", {13}},
    {"enter LF", "\n", {13}},
    {"backspace DEL", "\x7f", {8}},
    {"backspace BS", "\b", {8}},
    {"tab", "\t", {9}},
    {"ctrl-A", "\x01", {1}},
    {"ctrl-Z", "\x1a", {26}},
    {"NUL is dropped", "a\0b"s, {'a', 'b'}},
    {"printable ASCII", " az~", {' ', 'a', 'z', '~'}},
    {"keys in a row", "a\x1b[Ab\x1b[24~\r", {'a', 0, scan::kUp, 'b', 0, scan::kF12, 13}},

    {"alt-x is ESC then x", "\x1b" "x", {27, 'x'}},
    {"ESC then enter", "\x1b\r", {27, 13}},
    {"ESC twice then up", "\x1b\x1b[A", {27, 0, scan::kUp}},

    {"unknown tilde key", "\x1b[99~q", {'q'}},
    {"unknown final", "\x1b[5xq", {'q'}},
    {"mouse report", "\x1b[<0;10;5Mq", {'q'}},
    {"cursor position report", "\x1b[12;40Rq", {'q'}},
    {"bracketed paste start", "\x1b[200~q", {'q'}},
    {"intermediate byte", "\x1b[3$~q", {'q'}},
    {"unknown SS3", "\x1bOxq", {'q'}},
    {"sequence broken by enter", "\x1b[1\r", {13}},
    {"sequence broken by ESC", "\x1b[1\x1b[B", extended(scan::kDown)},
    {"overlong sequence", "\x1b[" + std::string(100, '1') + "~q", {'q'}},
    // Cut short to fit, this one would lose its intermediate and read as Delete.
    {"overlong with intermediate", "\x1b[3;" + std::string(40, '1') + "$~q", {'q'}},

    {"e acute", "\xc3\xa9", {0x82}},
    {"u umlaut", "\xc3\xbc", {0x81}},
    {"pound", "\xc2\xa3", {0x9c}},
    {"sharp s", "\xc3\x9f", {0xe1}},
    {"double box corner", "\xe2\x95\x94", {0xc9}},
    {"light shade", "\xe2\x96\x91", {0xb0}},
    {"euro lacks CP437", "\xe2\x82\xac" "a", {'a'}},
    {"emoji lacks CP437", "\xf0\x9f\x98\x80" "a", {'a'}},
    {"smiley glyph is not ctrl-A", "\xe2\x98\xba" "a", {'a'}},
    {"house glyph is not backspace", "\xe2\x8c\x82" "a", {'a'}},
    {"broken character keeps next byte", "\xc3" "A", {'A'}},
    {"broken three-byte keeps ESC", "\xe2\x95\x1b[A", extended(scan::kUp)},
    {"stray continuation", "\xa9" "b", {'b'}},
    {"overlong slash", "\xc0\xaf" "b", {'b'}},
    {"overlong three-byte", "\xe0\x80\xaf" "b", {'b'}},
    {"surrogate", "\xed\xa0\x80" "b", {'b'}},
    {"past U+10FFFF", "\xf4\x90\x80\x80" "b", {'b'}},
    {"byte never in UTF-8", "\xff" "b", {'b'}},
    {"alt-e-acute", "\x1b\xc3\xa9", {27, 0x82}},
};
// clang-format on

TEST(KeyDecoderTest, DecodesEveryVariantWhetherBytesComeTogetherOrSpread) {
  // Each input is decoded twice: back to back, and with just under the timeout after each byte.
  // This shows no complete input depends on its bytes arriving together.
  for (const Case& c : kCompleteInputs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
    EXPECT_EQ(decode(c.bytes, kJustUnderTimeout), c.keys);
  }
}

// Complete input must leave nothing waiting, so a full timeout afterwards neither adds a key nor
// loses one.
TEST(KeyDecoderTest, LeavesNothingPendingAfterCompleteInput) {
  for (const Case& c : kCompleteInputs) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    for (const char byte : c.bytes) decoder.feed(static_cast<std::uint8_t>(byte));
    EXPECT_FALSE(decoder.pending());
    decoder.tick(KeyDecoder::kEscapeTimeoutMs);
    EXPECT_EQ(take_keys(decoder), c.keys);
  }
}

// 27 comes out only once a full kEscapeTimeoutMs has passed since the ESC: kJustUnderTimeout plus
// the final 1 reaches it exactly.
TEST(KeyDecoderTimeoutTest, LoneEscapeWaitsForSilence) {
  KeyDecoder decoder;
  decoder.feed(0x1b);
  EXPECT_TRUE(decoder.pending());
  decoder.tick(kJustUnderTimeout);
  EXPECT_FALSE(decoder.has_key());
  EXPECT_TRUE(decoder.pending());
  decoder.tick(1);
  EXPECT_EQ(take_keys(decoder), std::vector<int>{27});
  EXPECT_FALSE(decoder.pending());
}

// Elapsed time here is 30 plus INT_MAX, more than an int holds, and the held ESC must still be
// released.
TEST(KeyDecoderTimeoutTest, HugeElapsedTimeStillEndsTheWait) {
  KeyDecoder decoder;
  decoder.feed(0x1b);
  decoder.tick(30);
  decoder.tick(INT_MAX);
  EXPECT_EQ(take_keys(decoder), std::vector<int>{27});
}

// The silence count restarts on every feed, so only the time since the last byte counts toward the
// timeout.
TEST(KeyDecoderTimeoutTest, EachByteRestartsTheWait) {
  KeyDecoder decoder;
  for (const char byte : "\x1b[A"s) {
    decoder.feed(static_cast<std::uint8_t>(byte));
    decoder.tick(30);  // 90 ms in all, but never 50 without a byte
  }
  EXPECT_EQ(take_keys(decoder), extended(scan::kUp));
}

// Time that passes with nothing held is not carried over. An ESC fed after 1000 idle milliseconds
// still waits its full timeout.
TEST(KeyDecoderTimeoutTest, IdleTimeDoesNotCountTowardsTheNextEscape) {
  KeyDecoder decoder;
  decoder.tick(1000);
  decoder.feed(0x1b);
  decoder.tick(kJustUnderTimeout);
  EXPECT_FALSE(decoder.has_key());
}

// A second ESC releases the first at once and then waits on its own, with its wait counted from
// its own feed.
TEST(KeyDecoderTimeoutTest, EscapePressedTwiceGivesTwoEscapes) {
  KeyDecoder decoder;
  decoder.feed(0x1b);
  decoder.tick(30);
  decoder.feed(0x1b);
  EXPECT_EQ(take_keys(decoder), std::vector<int>{27});
  decoder.tick(kJustUnderTimeout);
  EXPECT_FALSE(decoder.has_key());
  decoder.tick(1);
  EXPECT_EQ(take_keys(decoder), std::vector<int>{27});
}

// Sequence prefixes and partial UTF-8 characters give no key at the timeout, and the decoder
// returns to its starting state.
TEST(KeyDecoderTimeoutTest, UnfinishedInputIsDroppedAtTheTimeout) {
  const std::vector<Case> unfinished = {
      {"CSI introducer", "\x1b[", {}},         {"SS3 introducer", "\x1bO", {}},
      {"CSI with parameters", "\x1b[1;5", {}}, {"console F-key prefix", "\x1b[[", {}},
      {"half a character", "\xc3", {}},        {"two thirds of a character", "\xe2\x95", {}},
  };
  for (const Case& c : unfinished) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    for (const char byte : c.bytes) decoder.feed(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(decoder.pending());
    decoder.tick(KeyDecoder::kEscapeTimeoutMs);
    EXPECT_FALSE(decoder.pending());
    EXPECT_FALSE(decoder.has_key());
    // What comes next is a fresh key, not the end of the dropped input.
    decoder.feed('A');
    EXPECT_EQ(take_keys(decoder), std::vector<int>{'A'});
  }
}

}  // namespace
}  // namespace platform
