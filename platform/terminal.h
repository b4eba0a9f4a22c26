// The terminal back end: shows the video memory on the real terminal and
// reads its keys. start_terminal() takes the terminal for the program (raw
// mode, autowrap off, restore on every way out) and installs the back end.
#pragma once

namespace platform {

// Standard input and output must be a terminal whose cursor can be placed
// (TERM=dumb cannot); otherwise a clear error on standard error and exit
// status 1, with the terminal left as it was.
void start_terminal(const char* program_name);

}  // namespace platform
