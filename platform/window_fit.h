// How the emulated 80 x 25 screen fits the terminal's window. A window of
// exactly 24 lines shows lines 2 to 25 one line up: no screen of the
// programs writes on line 1. A smaller window gets a notice instead.
#pragma once

#include <string>
#include <vector>

#include "platform/video_memory.h"

namespace platform {

enum class WindowFit { whole_screen, without_top_row, too_small };

// The fit of a window of `cols` x `rows`; a size of 0 (unknown) fits.
WindowFit fit_of_window(int cols, int rows);

// Whether a screen shows anything on its top row, which a 24-line window
// leaves out.
bool writes_on_top_row(const ScreenCells& cells);

// The lines of the notice for a window of `cols` x `rows` that cannot show
// a screen needing `needed_rows` lines of 80: the longest wording that fits
// the window (each line no wider than it, no more lines than it has).
std::vector<std::string> too_small_notice(int cols, int rows, int needed_rows);

}  // namespace platform
