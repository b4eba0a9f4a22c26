#include "platform/key_decoder.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr char kCsiIntroducer = '[';
constexpr char kSs3Introducer = 'O';
// No key sends more; anything longer is junk and only needs its end found.
constexpr std::size_t kLongestSequence = 32;

struct KeySequence {
  std::string_view bytes;
  int scan_code;
};

// Every sequence in the form the decoder looks it up by: modifier parameters
// already stripped (see lookup_form).
constexpr std::array kKeySequences = {
    // Cursor keys: normal mode (CSI) and application mode (SS3).
    KeySequence{"\x1b[A", scan::kUp},
    KeySequence{"\x1b[B", scan::kDown},
    KeySequence{"\x1b[C", scan::kRight},
    KeySequence{"\x1b[D", scan::kLeft},
    KeySequence{"\x1bOA", scan::kUp},
    KeySequence{"\x1bOB", scan::kDown},
    KeySequence{"\x1bOC", scan::kRight},
    KeySequence{"\x1bOD", scan::kLeft},
    // Home and End: screen/tmux, rxvt, xterm normal and application mode.
    KeySequence{"\x1b[1~", scan::kHome},
    KeySequence{"\x1b[7~", scan::kHome},
    KeySequence{"\x1b[H", scan::kHome},
    KeySequence{"\x1bOH", scan::kHome},
    KeySequence{"\x1b[4~", scan::kEnd},
    KeySequence{"\x1b[8~", scan::kEnd},
    KeySequence{"\x1b[F", scan::kEnd},
    KeySequence{"\x1bOF", scan::kEnd},
    // The editing block.
    KeySequence{"\x1b[2~", scan::kIns},
    KeySequence{"\x1b[3~", scan::kDel},
    KeySequence{"\x1b[5~", scan::kPgUp},
    KeySequence{"\x1b[6~", scan::kPgDn},
    // F1-F4: xterm (SS3, and CSI when modified), PuTTY/rxvt (CSI 11-14 ~).
    KeySequence{"\x1bOP", scan::kF1},
    KeySequence{"\x1bOQ", scan::kF1 + 1},
    KeySequence{"\x1bOR", scan::kF1 + 2},
    KeySequence{"\x1bOS", scan::kF1 + 3},
    KeySequence{"\x1b[P", scan::kF1},
    KeySequence{"\x1b[Q", scan::kF1 + 1},
    KeySequence{"\x1b[R", scan::kF1 + 2},
    KeySequence{"\x1b[S", scan::kF1 + 3},
    KeySequence{"\x1b[11~", scan::kF1},
    KeySequence{"\x1b[12~", scan::kF1 + 1},
    KeySequence{"\x1b[13~", scan::kF1 + 2},
    KeySequence{"\x1b[14~", scan::kF1 + 3},
    // The Linux console's F1-F5.
    KeySequence{"\x1b[[A", scan::kF1},
    KeySequence{"\x1b[[B", scan::kF1 + 1},
    KeySequence{"\x1b[[C", scan::kF1 + 2},
    KeySequence{"\x1b[[D", scan::kF1 + 3},
    KeySequence{"\x1b[[E", scan::kF1 + 4},
    // F5-F12: the numbering skips 16 and 22.
    KeySequence{"\x1b[15~", scan::kF1 + 4},
    KeySequence{"\x1b[17~", scan::kF1 + 5},
    KeySequence{"\x1b[18~", scan::kF1 + 6},
    KeySequence{"\x1b[19~", scan::kF1 + 7},
    KeySequence{"\x1b[20~", scan::kF1 + 8},
    KeySequence{"\x1b[21~", scan::kF10},
    KeySequence{"\x1b[23~", scan::kF11},
    KeySequence{"\x1b[24~", scan::kF12},
    // Shift-Tab: xterm and friends, and the Linux console.
    KeySequence{"\x1b[Z", scan::kShiftTab},
    KeySequence{"\x1b\t", scan::kShiftTab},
};

std::optional<int> scan_code_for(std::string_view bytes) {
  for (const KeySequence& key : kKeySequences) {
    if (key.bytes == bytes) return key.scan_code;
  }
  return std::nullopt;
}

bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// A complete CSI or SS3 sequence with its modifiers taken away: only the
// first CSI parameter names a key ("ESC[3;2~" is Delete, "ESC[1;5A" is Up,
// where 1 is the default and means nothing); SS3 parameters are modifiers
// only. A sequence with intermediate bytes is no key: nullopt.
std::optional<std::string> lookup_form(std::string_view sequence) {
  const char introducer = sequence[1];
  const char final_byte = sequence.back();
  const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  for (const char byte : parameters) {
    if (is_intermediate(static_cast<std::uint8_t>(byte))) return std::nullopt;
  }
  std::string_view key_number;
  if (introducer == kCsiIntroducer) {
    key_number = parameters.substr(0, parameters.find(';'));
    if (key_number == "1" && final_byte != '~') key_number = {};
  }
  std::string form = {static_cast<char>(kEsc), introducer};
  form += key_number;
  form += final_byte;
  return form;
}

}  // namespace

void KeyDecoder::feed(std::uint8_t byte) {
  waited_ms_ = 0;
  if (!sequence_.empty()) {
    continue_escape(byte);
  } else if (utf8_remaining_ > 0) {
    continue_utf8(byte);
  } else {
    decode_fresh(byte);
  }
}

void KeyDecoder::tick(int elapsed_ms) {
  if (!pending() || elapsed_ms <= 0) return;
  // Compared this way round so that a huge elapsed time cannot overflow.
  if (elapsed_ms < kEscapeTimeoutMs - waited_ms_) {
    waited_ms_ += elapsed_ms;
    return;
  }
  give_up_waiting();
}

bool KeyDecoder::pending() const { return !sequence_.empty() || utf8_remaining_ > 0; }

int KeyDecoder::next_key() {
  if (keys_.empty()) return -1;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::emit_extended(int scan_code) {
  emit(0);
  emit(scan_code);
}

// A byte that arrives with nothing pending.
void KeyDecoder::decode_fresh(std::uint8_t byte) {
  if (byte == kEsc) {
    sequence_.assign(1, static_cast<char>(kEsc));
  } else if (byte >= 0x80) {
    start_utf8(byte);
  } else {
    decode_plain(byte);
  }
}

// ASCII other than ESC: printable characters and control keys as themselves.
void KeyDecoder::decode_plain(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
      return;  // a 0 would read as the first byte of an extended key
    case '\r':
    case '\n':
      emit(key::kEnter);
      return;
    case 0x7F:
    case 0x08:
      emit(key::kBackspace);
      return;
    default:
      emit(byte);
  }
}

// The byte after ESC decides whether a sequence follows.
void KeyDecoder::continue_escape(std::uint8_t byte) {
  if (sequence_.size() > 1) {
    continue_sequence(byte);
    return;
  }
  sequence_.push_back(static_cast<char>(byte));
  if (byte == kCsiIntroducer || byte == kSs3Introducer) return;
  const auto scan_code = scan_code_for(sequence_);
  sequence_.clear();
  if (scan_code) {
    emit_extended(*scan_code);
    return;
  }
  // ESC on its own, then a key of its own (Alt-x, or ESC pressed twice).
  emit(key::kEscape);
  decode_fresh(byte);
}

// Inside a CSI or SS3 sequence, after its introducer.
void KeyDecoder::continue_sequence(std::uint8_t byte) {
  const bool linux_console_prefix = sequence_ == "\x1b[" && byte == '[';
  if (linux_console_prefix || is_parameter(byte) || is_intermediate(byte)) {
    if (sequence_.size() < kLongestSequence) {
      sequence_.push_back(static_cast<char>(byte));
    } else {
      oversized_ = true;
    }
    return;
  }
  if (is_final(byte)) {
    sequence_.push_back(static_cast<char>(byte));
    finish_sequence();
    return;
  }
  // A control or non-ASCII byte breaks the sequence off; the byte itself is
  // a key of its own.
  sequence_.clear();
  oversized_ = false;
  decode_fresh(byte);
}

void KeyDecoder::finish_sequence() {
  const bool too_long = oversized_;
  const std::string sequence = std::move(sequence_);
  sequence_.clear();
  oversized_ = false;
  if (too_long) return;
  const auto form = lookup_form(sequence);
  if (!form) return;
  if (const auto scan_code = scan_code_for(*form)) emit_extended(*scan_code);
}

void KeyDecoder::start_utf8(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_length_ = 2;
    utf8_code_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_length_ = 3;
    utf8_code_ = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_length_ = 4;
    utf8_code_ = byte & 0x07;
  } else {
    return;  // a stray continuation byte or a byte UTF-8 never uses
  }
  utf8_remaining_ = utf8_length_ - 1;
}

void KeyDecoder::continue_utf8(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    // The character broke off: drop it, but the new byte counts.
    utf8_remaining_ = 0;
    decode_fresh(byte);
    return;
  }
  utf8_code_ = (utf8_code_ << 6) | (byte & 0x3F);
  if (--utf8_remaining_ == 0) finish_utf8();
}

// A whole character: its code page 437 byte, or nothing. An overlong form
// (a character in more bytes than it needs) is malformed; surrogates and code
// points past U+10FFFF have no code page 437 byte anyway. Characters whose
// byte would be a control code (the PC glyphs of 0x01-0x1F and 0x7F) are
// dropped too: as keys they would act as Ctrl-letters or Backspace.
void KeyDecoder::finish_utf8() {
  static constexpr std::array<char32_t, 5> kSmallestOfLength = {0, 0, 0x80, 0x800, 0x10000};
  if (utf8_code_ < kSmallestOfLength[utf8_length_]) return;
  const int byte = unicode_to_cp437(utf8_code_);
  if (byte < 0x20 || byte == 0x7F) return;
  emit(byte);
}

// Nothing more came within the timeout: a lone ESC is the Escape key; any
// other unfinished sequence or character is dropped.
void KeyDecoder::give_up_waiting() {
  const bool lone_escape = sequence_.size() == 1;
  sequence_.clear();
  oversized_ = false;
  utf8_remaining_ = 0;
  waited_ms_ = 0;
  if (lone_escape) emit(key::kEscape);
}

}  // namespace platform
