// The main menu: a boxed list of seven lettered choices. A letter starts the
// chosen program or pair of programs of the suite, waits for them, shows a
// return prompt and draws the menu again; E ends the program.
#pragma once

#include <cstdint>

#include "menu/video.h"

extern std::int8_t Ntext;  // box and its texts; chosen once from the video mode
extern std::int8_t Htext;  // hot letters and the instruction line
extern BOX* bx;            // exists only while the menu is on the screen

extern const char* const m_title;
extern const char* const instr;
extern const char* const retmsg;
extern const char* const vermsg;
extern const char* const items[7];
extern const char hitems[];  // "IUSPTCE"
extern const std::int16_t hrow[7];

// Runs the start-up order: GetVideoType, DrawMenu, GetSelection.
[[noreturn]] void StartMenu();

void GetVideoType();
void DrawMenu();
[[noreturn]] void GetSelection();
// Performs selection code 9 to 15; any other code does nothing.
void ExecSel(std::int16_t selection);
