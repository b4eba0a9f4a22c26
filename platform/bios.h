// Video BIOS services (interrupt 0x10), display page 0 only.
#pragma once

#include <cstdint>

namespace platform {

void bios_set_mode(std::uint8_t mode);  // also blanks the new region and homes the cursor
std::uint8_t bios_get_mode();

void bios_set_cursor(int row, int col);
int bios_cursor_row();
int bios_cursor_col();

// Scroll the rectangle (top,left)-(bottom,right) up or down by `lines`,
// filling the freed lines with blanks in `attr`; 0 lines blanks the rectangle.
void bios_scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
void bios_scroll_down(int lines, std::uint8_t attr, int top, int left, int bottom, int right);

// Character and attribute at the cursor (0x08) and `count` copies written
// from the cursor onwards without moving it (0x09).
std::uint16_t bios_read_cell();
void bios_write_cell(std::uint8_t ch, std::uint8_t attr, int count);

// Cursor shape: hidden, or the normal underline.
void bios_show_cursor(bool visible);
bool bios_cursor_visible();

}  // namespace platform
