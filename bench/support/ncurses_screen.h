// ncurses as the peer of the term writer in the benchmarks: it draws frames
// of 80 x 25 cells as a program of its own would (every cell set, then
// refresh()), into a socket that keeps each write() apart, and reports the
// bytes and writes of every step. Kept apart from the programs' headers,
// whose names (WINDOW, border, instr) curses.h also defines.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/term_writer.h"
#include "platform/video_memory.h"

namespace bench {

struct WriteCost {
  std::size_t bytes = 0;
  int writes = 0;
};

class NcursesTerminal {
 public:
  explicit NcursesTerminal(const char* term);
  ~NcursesTerminal();
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // A program takes the terminal (newterm, colours) and later ends (endwin).
  void start_program();
  void end_program();
  // The cells and cursor drawn and refreshed; PC attributes become colour
  // pairs by the term writer's rules (bright as bold on 8 colours).
  WriteCost draw(const platform::ScreenCells& cells, platform::CursorState cursor);
  // endwin() before a child program or an error line; the next draw()
  // takes the terminal back.
  void lend_terminal();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bench
