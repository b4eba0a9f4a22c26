/*
 * Keeps both emulated text regions as static arrays that live for the whole program. video_cell
 * hands out a cell by segment and index, displayed_cells picks the region from the BIOS mode, and
 * snapshot_screen copies the first 2000 cells of it.
 */
#include "platform/video_memory.h"

#include <algorithm>

#include "platform/bios.h"

namespace platform {
namespace {

// 4 KiB on the monochrome adapter, 32 KiB on the colour adapter.
constexpr long kMonoRegionCells = 2048;
constexpr long kColorRegionCells = 16384;

std::array<Cell, kMonoRegionCells> mono_region{};
std::array<Cell, kColorRegionCells> color_region{};
Cell scratch_cell = 0;

}  // namespace

Cell& video_cell(std::uint16_t segment, long index) {
  if (segment == kMonoSegment && index >= 0 && index < kMonoRegionCells) return mono_region[index];
  if (segment == kColorSegment && index >= 0 && index < kColorRegionCells) return color_region[index];
  // Reset on each miss, so a read outside every region always sees 0 and a stray write is
  // forgotten by the next miss.
  scratch_cell = 0;
  return scratch_cell;
}

Cell* displayed_cells() { return bios_get_mode() == kMonoMode ? mono_region.data() : color_region.data(); }

ScreenCells snapshot_screen() {
  ScreenCells cells;
  std::copy_n(displayed_cells(), kScreenCells, cells.begin());
  return cells;
}

}  // namespace platform
