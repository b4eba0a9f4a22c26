// ncurses as the peer of the term writer in the benchmarks: it draws frames
// of 80 x 25 cells as a program of its own would (in the terminal's default
// colours where a program leaves them, every cell set, then refresh()), into a socket that keeps each write()
// apart, and reports the bytes and writes of every step. Kept apart from the programs' headers, whose names
// (WINDOW, border, instr) curses.h also defines.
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
  // A child program ran (endwin() before it): the next draw() repaints the
  // whole screen.
  void child_ran();
  // Error lines were written over rows first to last: the next draw()
  // repaints them.
  void rows_written_over(int first, int last);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bench
