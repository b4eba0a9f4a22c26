// The emulated PC text video memory: 16-bit cells, low byte the code page 437
// character, high byte the attribute. Two regions exist as on the PC: the
// monochrome adapter's at segment 0xB000 and the colour adapter's at 0xB800.
// The display shows page 0 of the region that belongs to the current mode.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kScreenCells = kRows * kCols;

constexpr std::uint16_t kMonoSegment = 0xB000;
constexpr std::uint16_t kColorSegment = 0xB800;
constexpr std::uint8_t kMonoMode = 7;
constexpr std::uint8_t kColorTextMode = 3;

using Cell = std::uint16_t;

constexpr Cell make_cell(std::uint8_t ch, std::uint8_t attr) { return static_cast<Cell>(ch | (attr << 8)); }
constexpr std::uint8_t cell_char(Cell c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t cell_attr(Cell c) { return static_cast<std::uint8_t>(c >> 8); }

// Segment of text video memory for a BIOS video mode.
constexpr std::uint16_t segment_for_mode(std::uint8_t mode) {
  return mode == kMonoMode ? kMonoSegment : kColorSegment;
}

// What page 0 of the displayed region holds, as a value.
using ScreenCells = std::array<Cell, kScreenCells>;

// Cell `index` of the region at `segment`. Any index outside the region, and
// any segment that is not a video segment, gives a scratch cell that nobody
// sees: like on the PC, a stray write never corrupts the program.
Cell& video_cell(std::uint16_t segment, long index);

// The region shown in the current video mode, page 0.
Cell* displayed_cells();
ScreenCells snapshot_screen();

}  // namespace platform
