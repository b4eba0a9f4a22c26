// Console services: cursor shape, the current text attribute, clearing,
// formatted output at the cursor and reading one key without echo.
#pragma once

#include <cstdint>

namespace platform {

void hide_cursor();
void normal_cursor();

void set_text_attr(std::uint8_t attr);
std::uint8_t text_attr();

// Blanks the whole screen in the current text attribute and homes the cursor.
void clear_screen();

// Formatted output at the cursor in the current text attribute; the cursor
// moves on. Control characters are written as their glyphs.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One byte of a key, without echo. An extended key gives 0 on one call and
// its scan code on the next. Blocks while no key is waiting.
int get_key();
bool key_waiting();

}  // namespace platform
