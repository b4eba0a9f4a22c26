// The text screen of the update program: 25 lines of 80 columns, counted
// from 1, in two attributes (normal and highlighted), with the message lines
// and the pause for ENTER that every screen of the program ends with.
#pragma once

#include <cstdint>
#include <string_view>

namespace update {

constexpr int kLines = 25;
constexpr int kColumns = 80;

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

// The ENTER pause: one character is accepted where the cursor stands now and
// ENTER ends it; what was typed there is ignored.
void wait_for_enter();

class Form;

// On a cleared screen, `form`, accepted until ENTER.
void show_and_accept(Form& form);

// The last line of a message screen, "Press ENTER to Continue.", then the
// ENTER pause right after it.
void press_enter_to_continue();

// On a cleared screen, a message box, then the ENTER pause where the box
// description puts it.
void show_message_box(const Form& box);

// On a cleared screen, the box telling the operator that the return field of
// a request box holds an invalid character, then the ENTER pause.
void show_invalid_return_box();

}  // namespace update
