// The update program run headless in a fresh shop directory: keys from a
// script, the screen read back by lines and columns counted from 1, and file
// failures brought about on purpose at a chosen moment.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/headless.h"
#include "update/support/key_bytes.h"
#include "update/support/process_limit.h"
#include "update/support/shop_directory.h"
#include "update/update_program.h"

namespace testing_support {

// A file failure that the tests bring about: no new file can be opened, or
// no byte can be written to a file. The sanitizers open descriptors for some
// first-time checks (a call through a new kind of object), so no new file is
// a fault for a short stretch of plain file work.
enum class FileFault { no_open, no_write };

// The status that the fault gives a file operation.
inline const char* fault_status(FileFault fault) { return fault == FileFault::no_open ? "30" : "34"; }
inline const char* fault_name(FileFault fault) { return fault == FileFault::no_open ? "NoOpen" : "NoWrite"; }
// The process limit that brings the fault about when lowered to nothing.
inline int fault_resource(FileFault fault) {
  return fault == FileFault::no_open ? RLIMIT_NOFILE : RLIMIT_FSIZE;
}

// The headless screen, which can run one action when a given number of keys
// of its script is left.
class ScriptedScreen : public platform::HeadlessBackend {
 public:
  void when_keys_left(std::size_t count, std::function<void()> action) {
    action_at_ = count;
    action_ = std::move(action);
  }

  int read_key_byte() override {
    const int key = HeadlessBackend::read_key_byte();
    if (action_ && keys_left() == action_at_) std::exchange(action_, nullptr)();
    return key;
  }

 private:
  std::size_t action_at_ = 0;
  std::function<void()> action_;
};

class HeadlessUpdateRun : public ::testing::Test {
 protected:
  void SetUp() override { platform::install_backend(screen_); }

  // Runs the program from its start until the key script ends; returns the
  // exit status, or -1 when the program was still waiting for a key. With a
  // fault, the fault comes in force right after the last of `keys` is taken
  // and stays for `keys_under_fault`.
  int run_with_keys(const std::string& keys, std::optional<FileFault> fault = std::nullopt,
                    const std::string& keys_under_fault = "") {
    std::optional<ProcessLimit> in_force;
    if (fault)
      screen_.when_keys_left(keys_under_fault.size(), [&] { in_force.emplace(fault_resource(*fault), 0); });
    screen_.type(keys + keys_under_fault);
    int status = -1;
    update::UpdateProgram program;
    try {
      program.run();
    } catch (const platform::ProgramExit& exit) {
      status = exit.status;
    } catch (const platform::ScriptExhausted&) {
    }
    // The fault ends with the script: the sanitizers may need to open files
    // while the program is taken apart.
    in_force.reset();
    screen_.when_keys_left(0, nullptr);
    return status;
  }

  static void write_file(const std::string& name, const std::string& bytes) {
    ShopDirectory::put(name, bytes);
  }
  static std::string file(const std::string& name) { return ShopDirectory::contents(name); }

  std::string line(int number) const { return screen_.row_text(number - 1); }
  std::string text(int line_number, int column, int length) const {
    return screen_.text_at(line_number - 1, column - 1, length);
  }
  std::uint8_t attr(int line_number, int column) const {
    return screen_.attr_at(line_number - 1, column - 1);
  }
  // The cursor, by line and column counted from 1.
  std::pair<int, int> cursor() const {
    return {screen_.presented_cursor_row() + 1, screen_.presented_cursor_col() + 1};
  }
  bool update_menu_shown() const { return text(6, 46, 11) == "UPDATE MENU"; }

  // The one message screen of a failed file operation.
  void expect_file_failure(std::string_view what, const std::string& file_name,
                           std::string_view status) const {
    EXPECT_EQ(text(10, 20, static_cast<int>(what.size())), what);
    const std::string status_line = file_name + " - STATUS = " + std::string(status);
    EXPECT_EQ(text(12, 20, static_cast<int>(status_line.size()) + 1), status_line + " ");
    EXPECT_EQ(text(14, 20, 32), "Nothing in the file was changed.");
  }

  static constexpr std::uint8_t kNormal = 0x1F;
  static constexpr std::uint8_t kHighlighted = 0x70;

  ShopDirectory shop_;
  ScriptedScreen screen_;
};

}  // namespace testing_support
