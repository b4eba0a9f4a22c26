// The items of the main menu as its operator sees them: where each stands and
// which letter is its key. What the menu's tests expect, in-process and in a
// terminal alike.
#pragma once

namespace testing_support {

struct MainMenuItem {
  int row;
  const char* text;
  int hot_col;  // the column of the letter in brackets, the key
};

inline constexpr int kMainMenuItemCol = 22;

inline constexpr MainMenuItem kMainMenuItems[] = {
    {7, "(I)nitialize or Extend Records in Database", 23},
    {8, "(U)pdate Existing Information", 23},
    {9, "(S)tart Transaction Program", 23},
    {10, "(P)rint Reports", 23},
    {11, "U(T)ility Functions", 24},
    {12, "(C)onsignment Sales Reporting", 23},
    {13, "(E)xit", 23},
};

}  // namespace testing_support
