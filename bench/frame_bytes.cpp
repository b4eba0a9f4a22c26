// Bytes and write() calls per frame for the main menu and the update program.
//
// A recording back end stands in for the terminal: it renders with the same
// term writer and follows the same rules as the terminal back end (one
// write per non-empty frame; after a child, the first full clear repaints).
// The programs run their real routines on scripted keys.
#include <cstdio>
#include <string>
#include <vector>

#include "menu/zkmenu.h"
#include "platform/bios.h"
#include "platform/headless.h"
#include <utility>
#include "platform/term_writer.h"
#include "platform/video_memory.h"
#include "update/update_program.h"

namespace {

struct Frame {
  std::string when;
  std::size_t bytes;
};

// Renders every present() with the term writer and names each frame after
// what led to it: the start, a key, or a child program.
class RecordingBackend : public platform::HeadlessBackend {
 public:
  explicit RecordingBackend(std::vector<std::pair<std::string, std::string>> keys)
      : keys_(std::move(keys)) {}

  void present() override {
    const std::string bytes = writer_.frame(
        platform::snapshot_screen(),
        {platform::bios_cursor_row(), platform::bios_cursor_col(), platform::bios_cursor_visible()});
    if (!bytes.empty()) frames_.push_back({cause_, bytes.size()});
  }
  void screen_cleared() override {
    if (child_ran_) writer_.invalidate();
    child_ran_ = false;
  }
  int run_program(const std::string&) override {
    present();
    writer_.forget_terminal_state();
    child_ran_ = true;
    cause_ = "after a child (return prompt)";
    return 0;
  }
  int read_key_byte() override {
    present();
    if (pending_.empty()) {
      if (next_ >= keys_.size()) throw platform::ScriptExhausted{};
      cause_ = "after " + keys_[next_].first;
      pending_ = keys_[next_++].second;
    }
    const int key = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return key;
  }
  [[noreturn]] void exit_program(int status) override {
    present();
    throw platform::ProgramExit{status};
  }
  const std::vector<Frame>& frames() const { return frames_; }

 private:
  platform::TermWriter writer_{platform::TerminalCapabilities{}};
  std::vector<std::pair<std::string, std::string>> keys_;
  std::size_t next_ = 0;
  std::string pending_;
  std::string cause_ = "first draw";
  std::vector<Frame> frames_;
  bool child_ran_ = false;
};

void print(const char* program, const std::vector<Frame>& frames) {
  std::printf("%s\n", program);
  for (const Frame& f : frames) std::printf("  %-44s %5zu bytes in 1 write\n", f.when.c_str(), f.bytes);
}

void measure_menu() {
  RecordingBackend terminal({{"T (clear, then the child starts)", "T"},
                             {"a key at the return prompt (menu redraw)", "x"},
                             {"a key outside the menu", "q"},
                             {"E (cleared screen at the end)", "E"}});
  platform::install_backend(terminal);
  try {
    StartMenu();
  } catch (const platform::ProgramExit&) {
  }
  print("zkmenu", terminal.frames());
}

void measure_update() {
  RecordingBackend terminal({{"typing X into the selection field", "X"},
                             {"ENTER (menu again, X kept)", "\r"},
                             {"typing S", "S"},
                             {"ENTER (file presence message)", "\r"},
                             {"ENTER at the pause (menu again)", "\r"},
                             {"typing E", "E"},
                             {"ENTER (end message)", "\r"}});
  platform::install_backend(terminal);
  update::UpdateProgram program;
  try {
    program.run();
  } catch (const platform::ProgramExit&) {
  }
  print("zkupd (in a directory without STAFF.DAT)", terminal.frames());
}

}  // namespace

int main() {
  measure_menu();
  measure_update();
}
