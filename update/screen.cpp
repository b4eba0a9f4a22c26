#include "update/screen.h"

#include <algorithm>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/video_memory.h"
#include "update/form.h"

namespace update {
namespace {

constexpr std::uint8_t kColourNormal = 0x1F;
constexpr std::uint8_t kMonochromeNormal = 0x07;
constexpr std::uint8_t kHighlighted = 0x70;

bool monochrome_mode() { return platform::bios_get_mode() == platform::kMonoMode; }

// clang-format off
Form make_invalid_return_box() {
  Form box;
  box.double_box(8, 14, 17, 65)
      .text(10, 16, "Invalid character in the Return to Menu field.")
      .text(12, 17, "Replace the invalid character with the")
      .hot_text(13, 21, "Highlighted Character, press ", "ENTER", " to")
      .text(14, 24, "Continue.")
      .pause_at(14, 33);
  return box;
}
// clang-format on

}  // namespace

std::uint8_t normal_attr() { return monochrome_mode() ? kMonochromeNormal : kColourNormal; }
std::uint8_t highlighted_attr() { return kHighlighted; }

void clear_screen() {
  platform::set_text_attr(normal_attr());
  platform::clear_screen();
}

void put_text(int line, int column, std::string_view text, std::uint8_t attr) {
  if (line < 1 || line > kLines) return;
  platform::Cell* row = platform::displayed_cells() + (line - 1) * platform::kCols;
  for (std::size_t i = 0; i < text.size(); ++i) {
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
  platform::bios_set_cursor(static_cast<int>(after / kColumns), static_cast<int>(after % kColumns));
}

void wait_for_enter() {
  const int row = std::clamp(platform::bios_cursor_row(), 0, kLines - 1);
  const int col = std::clamp(platform::bios_cursor_col(), 0, kColumns - 1);
  Form pause;
  pause.field("pause", row + 1, col + 1, 1, FieldKind::text);
  const platform::Cell under_cursor = platform::displayed_cells()[row * platform::kCols + col];
  pause.set_slot("pause", std::string(1, static_cast<char>(platform::cell_char(under_cursor))));
  pause.accept();
}

void press_enter_to_continue() {
  show_message(18, 40, "Press ENTER to Continue.");
  wait_for_enter();
}

void show_and_accept(Form& form) {
  clear_screen();
  form.show();
  form.accept();
}

void show_message_box(const Form& box) {
  clear_screen();
  box.show();
  wait_for_enter();
}

// The pause takes its character right after "Continue.", inside the box.
void show_invalid_return_box() {
  static const Form box = make_invalid_return_box();
  show_message_box(box);
}

}  // namespace update
