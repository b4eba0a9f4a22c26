// The headless screen of the in-process screen tests: a fixture that starts
// each test on it, cleared, and video memory filled as earlier output left
// it, for tests of what a drawing keeps and what it covers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/video_memory.h"
#include "update/screen.h"

namespace testing_support {

class ClearedScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_backend(hb);
    update::clear_screen();
  }
  platform::HeadlessBackend hb;
};

inline void fill_screen_with(char ch, std::uint8_t attr) {
  std::fill_n(platform::displayed_cells(), platform::kScreenCells,
              platform::make_cell(static_cast<std::uint8_t>(ch), attr));
}

}  // namespace testing_support
