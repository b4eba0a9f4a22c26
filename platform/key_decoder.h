// Turns the bytes a terminal sends into DOS key codes, as get_key() returns
// them: a plain key is one byte (ENTER 13, Backspace 8, TAB 9, ESC 27, a
// printable character as its code page 437 byte); an extended key is 0
// followed by its scan code. Pure: bytes and the passing of time go in, keys
// come out, so it is tested without a clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

// Plain keys as get_key() returns them.
namespace key {
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
}  // namespace key

namespace scan {
constexpr int kShiftTab = 15;
constexpr int kF1 = 59;  // F1..F10 are 59..68
constexpr int kF10 = 68;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPgUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPgDn = 81;
constexpr int kIns = 82;
constexpr int kDel = 83;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
}  // namespace scan

class KeyDecoder {
 public:
  // How long a lone ESC (or an unfinished sequence) waits for more bytes.
  static constexpr int kEscapeTimeoutMs = 50;

  void feed(std::uint8_t byte);
  // Time passed since the last call; decides a lone ESC after the timeout.
  void tick(int elapsed_ms);

  // True while bytes of an unfinished sequence wait for more (the caller
  // then wakes up after the timeout even without input).
  bool pending() const;

  bool has_key() const { return !keys_.empty(); }
  int next_key();  // one DOS key byte; only when has_key()

 private:
  void decode_fresh(std::uint8_t byte);
  void decode_plain(std::uint8_t byte);
  void continue_escape(std::uint8_t byte);
  void continue_sequence(std::uint8_t byte);
  void finish_sequence();
  void start_utf8(std::uint8_t byte);
  void continue_utf8(std::uint8_t byte);
  void finish_utf8();
  void give_up_waiting();
  void emit(int byte) { keys_.push_back(byte); }
  void emit_extended(int scan_code);

  std::deque<int> keys_;
  std::string sequence_;    // ESC and what followed it, while unfinished
  bool oversized_ = false;  // the sequence outgrew sequence_ and is dropped
  int waited_ms_ = 0;
  char32_t utf8_code_ = 0;
  int utf8_length_ = 0;
  int utf8_remaining_ = 0;
};

}  // namespace platform
