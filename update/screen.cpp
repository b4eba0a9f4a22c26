/*
 * Writes text straight into the platform's displayed cells and places the cursor through the BIOS.
 * The normal attribute is chosen again from the current video mode on each call.
 */
#include "update/screen.h"

#include <algorithm>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/video_memory.h"

namespace update {
namespace {

constexpr std::uint8_t kColourNormal = 0x1F;
constexpr std::uint8_t kMonochromeNormal = 0x07;
constexpr std::uint8_t kHighlighted = 0x70;

// In the monochrome mode the normal attribute is kMonochromeNormal, in any other mode
// kColourNormal; the highlighted attribute is the same in both.
bool monochrome_mode() { return platform::bios_get_mode() == platform::kMonoMode; }

}  // namespace

std::uint8_t normal_attr() { return monochrome_mode() ? kMonochromeNormal : kColourNormal; }
std::uint8_t highlighted_attr() { return kHighlighted; }

void clear_screen() {
  platform::set_text_attr(normal_attr());
  platform::clear_screen();
}

void put_text(int line, int column, std::string_view text, std::uint8_t attr) {
  // A line off the screen drops the whole text, while columns are clipped one character at a time
  // below.
  if (line < 1 || line > kLines) return;
  platform::Cell* row = platform::displayed_cells() + (line - 1) * kColumns;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Held as long so that a large column plus the index cannot overflow int; characters left of
    // column 1 are skipped, not shifted.
    const long col = column + static_cast<long>(i);
    if (col < 1 || col > kColumns) continue;
    row[col - 1] = platform::make_cell(static_cast<std::uint8_t>(text[i]), attr);
  }
}

void show_message(int line, int column, std::string_view text) {
  put_text(line, column, text, normal_attr());
  // A cursor past the end of the line stands on the next one, as on the PC.
  const long after = std::clamp((line - 1L) * kColumns + column - 1 + static_cast<long>(text.size()), 0L,
                                static_cast<long>(platform::kScreenCells) - 1);
  // after is a zero-based cell index, so division and remainder give the zero-based row and
  // column. The clamp keeps the cursor on the last cell when the text would run past the end of
  // the screen.
  platform::bios_set_cursor(static_cast<int>(after / kColumns), static_cast<int>(after % kColumns));
}

}  // namespace update
