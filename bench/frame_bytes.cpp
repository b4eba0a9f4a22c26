// Bytes and write() calls per frame: the programs' term writer against
// ncurses, on the same frames, for three terminal descriptions.
//
// The programs run their real routines on scripted keys under a recording
// back end, which keeps everything that reaches the terminal: each frame (the
// cells and the cursor), the terminal lent to a child program or for error
// lines, a child that ran, the rows that error lines cover, a full clear of
// video memory, a program starting and ending. The update program runs
// in-process as the menu's child, with video memory and BIOS state set back
// afterwards as a separate process would leave them.
//
// The record is replayed through the term writer, with the capabilities of
// the terminal's terminfo entry and the terminal back end's rules (one write
// per frame; after a child that ran the first full clear repaints
// everything, after error lines only their rows), and through ncurses as a
// program of its own would use it: a screen per program in the terminal's
// default colours (use_default_colors), every cell set and refresh() per
// frame, the whole screen repainted only at the program's start and after a
// child that ran (clearok), the rows of error lines repainted at the next
// clear (wredrawln). ncurses writes to a socket that keeps each write()
// apart, so its writes are counted as made. Neither side counts what it
// sends when it gives the terminal back (restore sequence, endwin).
#include <stdlib.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_directory.h"
#include "bench/support/ncurses_screen.h"
#include "menu/zkmenu.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/term_writer.h"
#include "platform/terminal_capabilities.h"
#include "platform/video_memory.h"
#include "update/update_program.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;  // what the key does, its bytes

void run_update_program() {
  update::UpdateProgram program;
  program.run();
}

struct Event {
  enum class Kind {
    program_starts,
    frame,
    last_frame,
    terminal_lent,
    child_ran,
    error_lines,
    screen_cleared,
    program_ends
  };
  Kind kind;
  std::string label;
  platform::ScreenCells cells{};
  platform::CursorState cursor{};
  int first_row = 0;  // error lines: the rows they cover
  int last_row = 0;
};

// Runs the programs and keeps their events. "zkupd.exe" runs the update
// program in-process on `child_keys`; any other child cannot be started.
class RecordingBackend : public platform::HeadlessBackend {
 public:
  RecordingBackend(Keys keys, Keys child_keys) : keys_(std::move(keys)), child_keys_(std::move(child_keys)) {}

  // As on the terminal, nothing is shown while the terminal is lent: from a
  // child start or an error line until the program reads a key.
  void present() override {
    if (!lent_) record(Event::Kind::frame);
  }
  void screen_cleared() override {
    if (!restoring_) events_.push_back({Event::Kind::screen_cleared, ""});
  }
  void write_error(std::string_view text) override {
    lend_terminal();
    const platform::TextEnd end = platform::text_end(text_row_, text_col_, text);
    events_.push_back({Event::Kind::error_lines, "", {}, {}, text_row_, end.last_row});
    text_row_ = end.row;
    text_col_ = end.col;
    cause_ = prefix_ + "error line, then the return prompt";
  }
  int run_program(const std::string& name) override {
    lend_terminal();
    if (name != "zkupd.exe") return ENOENT;
    run_child();
    events_.push_back({Event::Kind::child_ran, ""});
    cause_ = "the child ended, then the return prompt";
    return 0;
  }
  int read_key_byte() override {
    lent_ = false;
    present();
    if (pending_.empty()) {
      if (next_ >= keys_.size()) throw platform::ScriptExhausted{};
      cause_ = prefix_ + keys_[next_].first;
      pending_ = keys_[next_++].second;
    }
    const int key = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return key;
  }
  [[noreturn]] void exit_program(int status) override {
    if (!lent_) record(Event::Kind::last_frame);
    throw platform::ProgramExit{status};
  }

  template <typename Program>
  void run(const char* name, Program program) {
    events_.push_back({Event::Kind::program_starts, name});
    cause_ = prefix_ + "first draw";
    platform::install_backend(*this);
    try {
      program();
    } catch (const platform::ProgramExit&) {
    } catch (const platform::ScriptExhausted&) {
    }
    events_.push_back({Event::Kind::program_ends, name});
  }

  const std::vector<Event>& events() const { return events_; }

 private:
  void record(Event::Kind kind) {
    events_.push_back(
        {kind,
         cause_,
         platform::snapshot_screen(),
         {platform::bios_cursor_row(), platform::bios_cursor_col(), platform::bios_cursor_visible()}});
  }

  // Error lines start where the last frame left the cursor.
  void lend_terminal() {
    present();
    if (!lent_) {
      events_.push_back({Event::Kind::terminal_lent, ""});
      text_row_ = platform::bios_cursor_row();
      text_col_ = platform::bios_cursor_col();
    }
    lent_ = true;
  }

  void run_child() {
    const platform::ScreenCells cells = platform::snapshot_screen();
    const std::uint8_t mode = platform::bios_get_mode();
    const platform::CursorState cursor{platform::bios_cursor_row(), platform::bios_cursor_col(),
                                       platform::bios_cursor_visible()};
    const std::uint8_t attr = platform::text_attr();
    auto keys = std::exchange(keys_, child_keys_);
    const auto next = std::exchange(next_, 0);
    prefix_ = "  zkupd: ";
    run("zkupd", run_update_program);
    prefix_.clear();
    keys_ = std::move(keys);
    next_ = next;
    lent_ = true;
    restoring_ = true;
    platform::bios_set_mode(mode);
    restoring_ = false;
    std::copy(cells.begin(), cells.end(), platform::displayed_cells());
    platform::bios_set_cursor(cursor.row, cursor.col);
    platform::bios_show_cursor(cursor.visible);
    platform::set_text_attr(attr);
  }

  Keys keys_;
  Keys child_keys_;
  std::size_t next_ = 0;
  std::string pending_;
  std::string cause_;
  std::string prefix_;
  bool restoring_ = false;
  bool lent_ = false;
  int text_row_ = 0;
  int text_col_ = 0;
  std::vector<Event> events_;
};

using Cost = bench::WriteCost;

struct FrameCosts {
  std::string label;
  std::size_t changed_cells;  // cells that differ from the program's previous frame (all, for its first)
  // A row may sum the frames of one step: a key sequence typed in one go.
  Cost ours;
  Cost ncurses;
};

// Counts the cells each frame changes, per program.
class ChangedCells {
 public:
  std::size_t on(const Event& e) {
    switch (e.kind) {
      case Event::Kind::program_starts:
        shown_.push_back(std::nullopt);
        return 0;
      case Event::Kind::program_ends:
        shown_.pop_back();
        return 0;
      case Event::Kind::frame:
      case Event::Kind::last_frame:
        break;
      default:
        return 0;
    }
    std::optional<platform::ScreenCells>& shown = shown_.back();
    std::size_t changed = e.cells.size();
    if (shown) {
      changed = 0;
      for (std::size_t i = 0; i < e.cells.size(); ++i) changed += e.cells[i] != (*shown)[i];
    }
    shown = e.cells;
    return changed;
  }

 private:
  std::vector<std::optional<platform::ScreenCells>> shown_;
};

// The term writer with the terminal back end's rules.
class OurReplay {
 public:
  explicit OurReplay(const char* term) : caps_(platform::capabilities_of_terminal(term, false)) {}

  Cost on(const Event& e) {
    std::string bytes;
    switch (e.kind) {
      case Event::Kind::program_starts:
        programs_.push_back({platform::TermWriter(caps_), platform::TermWriter::take_sequence(), false});
        break;
      case Event::Kind::frame:
        bytes = take_pending() + program().writer.frame(e.cells, e.cursor);
        break;
      case Event::Kind::last_frame:
        bytes = take_pending() + program().writer.last_frame(e.cells, e.cursor);
        break;
      case Event::Kind::terminal_lent:
        program().writer.forget_terminal_state();
        program().pending = platform::TermWriter::take_sequence();
        break;
      case Event::Kind::child_ran:
        program().child_left_screen = true;
        break;
      case Event::Kind::error_lines:
        program().error_rows.emplace_back(e.first_row, e.last_row);
        break;
      case Event::Kind::screen_cleared:
        if (program().child_left_screen) program().writer.invalidate();
        for (const auto& [first, last] : program().error_rows) program().writer.forget_rows(first, last);
        program().child_left_screen = false;
        program().error_rows.clear();
        break;
      case Event::Kind::program_ends:
        programs_.pop_back();
        break;
    }
    if (bytes.empty()) return {};
    return {bytes.size(), 1};
  }

 private:
  struct Program {
    platform::TermWriter writer;
    std::string pending;
    bool child_left_screen;
    std::vector<std::pair<int, int>> error_rows = {};
  };
  Program& program() { return programs_.back(); }
  std::string take_pending() { return std::exchange(program().pending, {}); }

  platform::TerminalCapabilities caps_;
  std::vector<Program> programs_;
};

// ncurses on the same events, as a program of its own would use it.
class NcursesReplay {
 public:
  explicit NcursesReplay(const char* term) : terminal_(term) {}

  Cost on(const Event& e) {
    switch (e.kind) {
      case Event::Kind::program_starts:
        terminal_.start_program();
        return {};
      case Event::Kind::frame:
      case Event::Kind::last_frame:
        return terminal_.draw(e.cells, e.cursor);
      case Event::Kind::terminal_lent:
        return {};
      case Event::Kind::child_ran:
        terminal_.child_ran();
        return {};
      case Event::Kind::error_lines:
        error_rows_.emplace_back(e.first_row, e.last_row);
        return {};
      case Event::Kind::screen_cleared:
        for (const auto& [first, last] : error_rows_) terminal_.rows_written_over(first, last);
        error_rows_.clear();
        return {};
      case Event::Kind::program_ends:
        terminal_.end_program();
        return {};
    }
    return {};
  }

 private:
  bench::NcursesTerminal terminal_;
  std::vector<std::pair<int, int>> error_rows_;
};

std::vector<FrameCosts> replay(const std::vector<Event>& events, const char* term) {
  OurReplay ours(term);
  NcursesReplay ncurses(term);
  ChangedCells changes;
  std::vector<FrameCosts> frames;
  for (const Event& e : events) {
    const std::size_t changed = changes.on(e);
    const Cost our_cost = ours.on(e);
    const Cost ncurses_cost = ncurses.on(e);
    if (our_cost.bytes == 0 && ncurses_cost.bytes == 0) continue;
    // The frames of one step (a key sequence typed in one go) make one row.
    if (!frames.empty() && frames.back().label == e.label) {
      FrameCosts& step = frames.back();
      step.changed_cells += changed;
      step.ours.bytes += our_cost.bytes;
      step.ours.writes += our_cost.writes;
      step.ncurses.bytes += ncurses_cost.bytes;
      step.ncurses.writes += ncurses_cost.writes;
      continue;
    }
    frames.push_back({e.label, changed, our_cost, ncurses_cost});
  }
  return frames;
}

void print(const char* run, const char* term, const std::vector<FrameCosts>& frames) {
  std::printf("%s, TERM=%s\n", run, term);
  std::printf("  %-44s %7s %13s %13s\n", "frame", "changed", "this program", "ncurses");
  std::printf("  %-44s %7s %6s %6s %6s %6s\n", "", "cells", "bytes", "writes", "bytes", "writes");
  Cost ours;
  Cost theirs;
  for (const FrameCosts& f : frames) {
    std::printf("  %-44s %7zu %6zu %6d %6zu %6d\n", f.label.c_str(), f.changed_cells, f.ours.bytes,
                f.ours.writes, f.ncurses.bytes, f.ncurses.writes);
    ours.bytes += f.ours.bytes;
    ours.writes += f.ours.writes;
    theirs.bytes += f.ncurses.bytes;
    theirs.writes += f.ncurses.writes;
  }
  std::printf("  %-44s %7s %6zu %6d %6zu %6d   bytes %.2f x ncurses\n\n", "total", "", ours.bytes,
              ours.writes, theirs.bytes, theirs.writes,
              static_cast<double>(ours.bytes) / static_cast<double>(theirs.bytes));
}

std::vector<Event> record_menu_run() {
  RecordingBackend terminal({{"T (clear, the child cannot start)", "T"},
                             {"a key at the return prompt (menu)", "x"},
                             {"U (clear, the update program starts)", "U"},
                             {"a key at the return prompt (menu)", "\r"},
                             {"E (cleared screen at the end)", "E"}},
                            {{"V and ENTER (vendor request box)", "V\r"},
                             {"R (UPDATE MENU)", "r\r"},
                             {"E and ENTER (end message)", "E\r"}});
  terminal.run("zkmenu", [] { StartMenu(); });
  return terminal.events();
}

std::vector<Event> record_update_run() {
  RecordingBackend terminal({{"typing X into the selection field", "X"},
                             {"ENTER (menu again, X kept)", "\r"},
                             {"typing S", "S"},
                             {"ENTER (file presence message)", "\r"},
                             {"ENTER at the pause (menu again)", "\r"},
                             {"typing A", "A"},
                             {"ENTER (file presence message)", "\r"},
                             {"ENTER at the pause (menu again)", "\r"},
                             {"typing E", "E"},
                             {"ENTER (end message)", "\r"}},
                            {});
  terminal.run("zkupd", run_update_program);
  return terminal.events();
}

// Every screen of the update functions, on the demo shop. Keys are DOS key
// codes here: an extended key is a zero byte and its scan code.
std::vector<Event> record_update_functions_run() {
  const std::string kShiftTab("\0\x0F", 2);
  RecordingBackend terminal({{"V and ENTER (vendor request box)", "V\r"},
                             {"a vendor number", "\t00001050\r"},
                             {"typing a name", "\tAcme Paper & Pulp   "},
                             {"ENTER (rewritten, request box)", "\r"},
                             {"an unknown vendor number", "\t00000001\r"},
                             {"ENTER at the not-on-file box", "\r"},
                             {"R (UPDATE MENU)", "r\r"},
                             {"I (inventory request box)", "I\r"},
                             {"an item number", "\t0010000100000101\r"},
                             {"typing on hand", "\t\t\t\t\t\t\t\t\t0007"},
                             {"ENTER (rewritten, request box)", "\r"},
                             {"R (UPDATE MENU)", "r\r"},
                             {"P (parameter screen)", "P\r"},
                             {"E and ENTER (company details screen)", kShiftTab + "E\r"},
                             {"E and ENTER (saved, UPDATE MENU)", kShiftTab + "E\r"},
                             {"S (staff request form)", "S\r"},
                             {"a Personal ID (staff form)", "\t101\r"},
                             {"ENTER (rewritten, request form)", "\r"},
                             {"R (UPDATE MENU)", "r\r"},
                             {"A (analysis form)", "A\r"},
                             {"ENTER (rewritten, UPDATE MENU)", "\r"},
                             {"E and ENTER (end message)", "E\r"}},
                            {});
  terminal.run("zkupd", run_update_program);
  return terminal.events();
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "C.UTF-8");  // ncurses writes UTF-8 only in a UTF-8 locale
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  // The update program works in the current directory: first an empty one,
  // where STAFF.DAT and ANALS.DAT are missing, then the demo shop (the menu
  // run's child too).
  const bench::BenchDirectory directory;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory.path());
  const std::vector<Event> update_run = record_update_run();
  bench::make_demo_shop(directory.path());
  const std::vector<Event> menu_run = record_menu_run();
  const std::vector<Event> functions_run = record_update_functions_run();
  std::filesystem::current_path(previous);
  for (const char* term : {"xterm-256color", "linux", "screen-256color"}) {
    print("zkmenu run", term, replay(menu_run, term));
    print("zkupd run (no STAFF.DAT, no ANALS.DAT)", term, replay(update_run, term));
    print("zkupd run through every update function (demo shop)", term, replay(functions_run, term));
  }
}
