/*
 * A scripted test back end: keys sit in a queue, and present() copies the displayed cells and the
 * cursor state so that the screen accessors read what was last presented. Reading a key, running a
 * program and exiting each present first. An empty script throws ScriptExhausted, and exit throws
 * ProgramExit.
 */
#include "platform/headless.h"

#include "platform/bios.h"

namespace platform {

void HeadlessBackend::type(const std::string& bytes) {
  for (unsigned char b : bytes) keys_.push_back(b);
}

void HeadlessBackend::press_extended(int scan_code) {
  keys_.push_back(0);
  keys_.push_back(scan_code);
}

void HeadlessBackend::fail_program(const std::string& name, int error_number) {
  failing_programs_[name] = error_number;
}

std::string HeadlessBackend::row_text(int row) const { return text_at(row, 0, kCols); }

std::string HeadlessBackend::text_at(int row, int col, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += static_cast<char>(cell_char(presented_[row * kCols + col + i]));
  }
  return text;
}

std::uint8_t HeadlessBackend::attr_at(int row, int col) const {
  return cell_attr(presented_[row * kCols + col]);
}

void HeadlessBackend::present() {
  presented_ = snapshot_screen();
  cursor_row_ = bios_cursor_row();
  cursor_col_ = bios_cursor_col();
  cursor_visible_ = bios_cursor_visible();
}

int HeadlessBackend::read_key_byte() {
  present();
  if (keys_.empty()) throw ScriptExhausted{};
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

int HeadlessBackend::run_program(const std::string& name) {
  present();
  // The name is recorded even when its start is set to fail; unlisted names return 0.
  programs_run_.push_back(name);
  const auto failure = failing_programs_.find(name);
  return failure == failing_programs_.end() ? 0 : failure->second;
}

void HeadlessBackend::exit_program(int status) {
  present();
  throw ProgramExit{status};
}

}  // namespace platform
