// The text screen of the update program, the bottom layer under its forms
// and messages: the platform's lines and columns, counted from 1, in two
// attributes (normal and highlighted).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/video_memory.h"

namespace update {

constexpr int kLines = platform::kRows;
constexpr int kColumns = platform::kCols;

// The two attributes of the program, chosen from the current video mode.
std::uint8_t normal_attr();
std::uint8_t highlighted_attr();

// Blanks in the normal attribute over the whole screen; the cursor goes home.
void clear_screen();

// Writes `text` (code page 437 bytes) from line/column to the right in
// `attr`. What would fall outside the screen is dropped; the cursor stays.
void put_text(int line, int column, std::string_view text, std::uint8_t attr);

// A message line in the normal attribute; the cursor ends right after it.
void show_message(int line, int column, std::string_view text);

}  // namespace update
