// The key decoder on arbitrary byte streams with arbitrary pauses between
// the bytes:
// - every key byte it gives is a key: a 0 always comes with a scan code the
//   decoder knows, together; any other byte is a plain key, never a NUL,
//   a line feed or DEL (ENTER and Backspace stand for those);
// - an ASCII byte other than ESC, arriving with nothing pending, is its key
//   at once;
// - nothing is pending once the timeout has passed since the last byte, a
//   pause shorter than that decides nothing, and an ESC followed by the
//   timeout is the Escape key.
//
// Input: the bytes the terminal sends; 0xFF introduces a pause: 0xFF 0xFF
// is the byte 0xFF itself, 0xFF 0xFE a very long pause, 0xFF N a pause of
// N milliseconds.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "support/fuzz_support.h"

namespace {

using fuzz_support::check;
using platform::KeyDecoder;
namespace key = platform::key;
namespace scan = platform::scan;

constexpr std::uint8_t kPause = 0xFF;
constexpr std::uint8_t kLongPause = 0xFE;
constexpr std::uint8_t kEsc = 0x1B;

bool is_known_scan_code(int code) {
  switch (code) {
    case scan::kShiftTab:
    case scan::kHome:
    case scan::kUp:
    case scan::kPgUp:
    case scan::kLeft:
    case scan::kRight:
    case scan::kEnd:
    case scan::kDown:
    case scan::kPgDn:
    case scan::kIns:
    case scan::kDel:
    case scan::kF11:
    case scan::kF12:
      return true;
    default:
      return code >= scan::kF1 && code <= scan::kF10;
  }
}

// The key an ASCII byte other than ESC and NUL gives by itself.
int plain_key(std::uint8_t byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return key::kEnter;
    case 0x7F:
    case 0x08:
      return key::kBackspace;
    default:
      return byte;
  }
}

// All the key bytes the decoder has ready, each checked.
std::vector<int> take_keys(KeyDecoder& decoder) {
  std::vector<int> keys;
  while (decoder.has_key()) {
    const int key_byte = decoder.next_key();
    if (key_byte == 0) {
      check(decoder.has_key(), "an extended key's 0 comes together with its scan code");
      const int code = decoder.next_key();
      check(is_known_scan_code(code), "an extended key has a scan code the decoder knows",
            [&] { return std::to_string(code); });
    } else {
      check(key_byte > 0 && key_byte <= 0xFF && key_byte != '\n' && key_byte != 0x7F,
            "a plain key is a byte other than NUL, line feed and DEL",
            [&] { return std::to_string(key_byte); });
    }
    keys.push_back(key_byte);
  }
  return keys;
}

class Terminal {
 public:
  void send(std::uint8_t byte) {
    const bool was_pending = decoder_.pending();
    decoder_.feed(byte);
    since_last_byte_ = 0;
    escape_waiting_ = byte == kEsc;
    const std::vector<int> keys = take_keys(decoder_);
    if (escape_waiting_) check(decoder_.pending(), "an ESC waits for what follows it");
    if (!was_pending && byte != kEsc && byte != 0 && byte < 0x80) {
      check(keys.size() == 1 && keys[0] == plain_key(byte), "an ASCII key on its own is that key at once",
            [&] { return std::to_string(byte); });
    }
  }

  void pause(int milliseconds) {
    const bool was_pending = decoder_.pending();
    decoder_.tick(milliseconds);
    since_last_byte_ = milliseconds > INT_MAX - since_last_byte_ ? INT_MAX : since_last_byte_ + milliseconds;
    const std::vector<int> keys = take_keys(decoder_);
    const bool timed_out = since_last_byte_ >= KeyDecoder::kEscapeTimeoutMs;
    check(timed_out || (keys.empty() && decoder_.pending() == was_pending),
          "a pause shorter than the timeout decides nothing");
    if (!timed_out) return;
    check(!decoder_.pending(), "nothing is pending once the timeout has passed");
    if (escape_waiting_) {
      check(!keys.empty() && keys.back() == key::kEscape, "an ESC followed by the timeout is the Escape key");
      escape_waiting_ = false;
    }
  }

 private:
  KeyDecoder decoder_;
  int since_last_byte_ = 0;
  bool escape_waiting_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader input(data, size);
  Terminal terminal;
  while (!input.empty()) {
    const std::uint8_t byte = input.byte();
    if (byte != kPause) {
      terminal.send(byte);
      continue;
    }
    const std::uint8_t length = input.byte();
    if (length == kPause) {
      terminal.send(kPause);
    } else {
      terminal.pause(length == kLongPause ? INT_MAX : length);
    }
  }
  terminal.pause(KeyDecoder::kEscapeTimeoutMs);
  return 0;
}
