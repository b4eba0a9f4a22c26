/*
 * Measures what ncurses writes to draw screens. ncurses writes through a stdio stream on one end
 * of a sequenced-packet socket pair, and drain() reads the other end without blocking, so each
 * write() arrives as one packet and is counted apart. Programs form a stack of ncurses screens:
 * start_program() pushes one and makes it current, and end_program() pops it and makes the one
 * below current again. draw() builds colour pairs for the newest screen, so start_program() must
 * come before it.
 */
#include "bench/support/ncurses_screen.h"

#include <curses.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace bench {

struct NcursesTerminal::State {
  struct Program {
    SCREEN* screen;
    // Pair numbers handed out for this screen, keyed by (foreground, background).
    std::map<std::pair<int, int>, short> pairs;
  };

  const char* term;
  // Element 0 is written by ncurses through `output`. Element 1 is read by drain().
  int sockets[2] = {-1, -1};
  FILE* output = nullptr;
  FILE* input = nullptr;
  std::vector<Program> programs;
  // Screens of programs that have ended. They are deleted last: deleting one
  // while another is in use stops ncurses 6.4 from writing for the other.
  std::vector<SCREEN*> ended;

  // What ncurses has written since the last call, write by write.
  WriteCost drain() {
    // Flushing first pushes stdio's buffered bytes into the socket, so they count toward this step
    // and not a later one.
    std::fflush(output);
    WriteCost cost;
    char buffer[1 << 16];
    for (;;) {
      // MSG_DONTWAIT makes an empty socket end the loop at once. Each packet is one write.
      const ssize_t n = recv(sockets[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return cost;
      cost.bytes += static_cast<std::size_t>(n);
      ++cost.writes;
    }
  }

  short pair_of(int foreground, int background) {
    auto& pairs = programs.back().pairs;
    const auto [entry, added] =
        pairs.try_emplace({foreground, background}, static_cast<short>(pairs.size() + 1));
    if (added) init_pair(entry->second, static_cast<short>(foreground), static_cast<short>(background));
    return entry->second;
  }

  // On a screen in plain attributes only, the terminal's own colours
  // (pair 0 with use_default_colors), white as bold, as the term writer shows it.
  cchar_t cell(platform::Cell cell, bool plain_screen) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const std::uint8_t attr = platform::cell_attr(cell);
    const bool intense = (attr & 0x08) != 0;
    const bool sixteen = COLORS >= 16;
    // For attribute 0x1E, the foreground is kAnsi[6] = 3, plus 8 for intense on 16 colours, giving
    // 11. The background is kAnsi[1] = 4.
    const int foreground = kAnsi[attr & 7] + (intense && sixteen ? 8 : 0);
    const int background = kAnsi[(attr >> 4) & 7];
    attr_t attrs = 0;
    if (intense && (!sixteen || plain_screen)) attrs |= A_BOLD;
    if (attr & 0x80) attrs |= A_BLINK;
    const wchar_t text[2] = {static_cast<wchar_t>(platform::cp437_to_unicode(platform::cell_char(cell))), 0};
    cchar_t result;
    setcchar(&result, text, attrs, plain_screen ? 0 : pair_of(foreground, background), nullptr);
    return result;
  }
};

NcursesTerminal::NcursesTerminal(const char* term) : state_(std::make_unique<State>()) {
  state_->term = term;
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, state_->sockets) != 0) {
    std::perror("socketpair");
    std::exit(1);
  }
  state_->output = fdopen(state_->sockets[0], "w");
  // Reading from /dev/null gives ncurses no input.
  state_->input = std::fopen("/dev/null", "r");
}

NcursesTerminal::~NcursesTerminal() {
  while (!state_->programs.empty()) end_program();
  // Deleted only after every program has ended.
  for (SCREEN* screen : state_->ended) delscreen(screen);
  std::fclose(state_->output);
  std::fclose(state_->input);
  close(state_->sockets[1]);
}

void NcursesTerminal::start_program() {
  SCREEN* screen = newterm(state_->term, state_->output, state_->input);
  if (screen == nullptr) {
    std::fprintf(stderr, "ncurses knows no terminal %s\n", state_->term);
    std::exit(1);
  }
  set_term(screen);
  start_color();
  // With use_default_colors, pair 0 is the terminal's own colours.
  use_default_colors();
  // Turns off typeahead checks, so refresh() is never cut short by input.
  typeahead(-1);
  state_->programs.push_back({screen, {}});
  // Start-up output is dropped, so the next draw() reports only its own bytes.
  state_->drain();
}

void NcursesTerminal::end_program() {
  endwin();
  state_->ended.push_back(state_->programs.back().screen);
  state_->programs.pop_back();
  // The screen below becomes current again.
  if (!state_->programs.empty()) set_term(state_->programs.back().screen);
  state_->drain();
}

WriteCost NcursesTerminal::draw(const platform::ScreenCells& cells, platform::CursorState cursor) {
  const bool plain_screen = platform::in_plain_attributes(cells);
  for (int row = 0; row < platform::kRows; ++row) {
    cchar_t line[platform::kCols];
    for (int col = 0; col < platform::kCols; ++col)
      line[col] = state_->cell(cells[row * platform::kCols + col], plain_screen);
    mvadd_wchnstr(row, 0, line, platform::kCols);
  }
  const bool on_screen =
      cursor.row >= 0 && cursor.row < platform::kRows && cursor.col >= 0 && cursor.col < platform::kCols;
  // A cursor off the 80 x 25 grid is left where it is and hidden.
  if (on_screen) move(cursor.row, cursor.col);
  curs_set(on_screen && cursor.visible ? 1 : 0);
  refresh();
  return state_->drain();
}

void NcursesTerminal::child_ran() {
  endwin();
  state_->drain();
  // Marks the whole screen as unknown, so the next refresh() repaints all of it.
  clearok(curscr, TRUE);
}

// The count is inclusive: rows 23 to 24 are 2 lines.
void NcursesTerminal::rows_written_over(int first, int last) { wredrawln(stdscr, first, last - first + 1); }

}  // namespace bench
