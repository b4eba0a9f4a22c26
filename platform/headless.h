// A back end without a terminal, for tests: keys come from a script, the
// screen is read back as text and attributes, child programs and error lines
// are recorded, and the end of the program throws ProgramExit.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/video_memory.h"

namespace platform {

struct ProgramExit {
  int status;
};

// Thrown when the program asks for a key and the script has none left.
struct ScriptExhausted {};

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(bool monochrome = false) : monochrome_(monochrome) {}

  // Queues key bytes as get_key() returns them (0 then the scan code for an
  // extended key). Helpers below spell the common ones.
  void type(const std::string& bytes);
  void press_extended(int scan_code);

  // Programs that fail to start, with the errno they fail with; any other
  // program starts and returns at once.
  void fail_program(const std::string& name, int error_number);
  void set_today(Date d) { today_ = d; }

  // The screen as last presented (cells are read at present time, so a test
  // sees what a user would have seen when the program waited for a key).
  std::string row_text(int row) const;                      // 80 chars, CP437 bytes
  std::string text_at(int row, int col, int length) const;  // 0-based
  std::uint8_t attr_at(int row, int col) const;
  int presented_cursor_row() const { return cursor_row_; }
  int presented_cursor_col() const { return cursor_col_; }
  bool presented_cursor_visible() const { return cursor_visible_; }

  const std::vector<std::string>& programs_run() const { return programs_run_; }
  const std::string& error_output() const { return error_output_; }
  int bells() const { return bells_; }
  int clears() const { return clears_; }
  std::size_t keys_left() const { return keys_.size(); }

  void present() override;
  int read_key_byte() override;
  bool key_waiting() override { return !keys_.empty(); }
  void screen_cleared() override { ++clears_; }
  void ring_bell() override { ++bells_; }
  int run_program(const std::string& name) override;
  void write_error(std::string_view text) override { error_output_ += text; }
  Date today() override { return today_; }
  bool monochrome() const override { return monochrome_; }
  [[noreturn]] void exit_program(int status) override;

 private:
  bool monochrome_;
  std::deque<int> keys_;
  std::map<std::string, int> failing_programs_;
  std::vector<std::string> programs_run_;
  std::string error_output_;
  Date today_{2026, 12, 14};
  ScreenCells presented_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = true;
  int bells_ = 0;
  int clears_ = 0;
};

}  // namespace platform
