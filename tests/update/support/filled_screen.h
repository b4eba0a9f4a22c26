// Video memory filled with one character in one attribute: a screen that
// earlier output left, for tests of what a drawing keeps and what it covers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/video_memory.h"

namespace testing_support {

inline void fill_screen_with(char ch, std::uint8_t attr) {
  std::fill_n(platform::displayed_cells(), platform::kScreenCells,
              platform::make_cell(static_cast<std::uint8_t>(ch), attr));
}

}  // namespace testing_support
