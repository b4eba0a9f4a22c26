#include "update/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/headless.h"
#include "platform/key_decoder.h"
#include "update/screen.h"
#include "update/support/headless_screen.h"
#include "update/support/key_bytes.h"

namespace update {
namespace {

using testing_support::extended_key;
using testing_support::fill_screen_with;

using MessagesTest = testing_support::ClearedScreenTest;

// One pause scenario. `shown` is the character at column 63, the cell right after the 24-character
// message that starts at column 39.
struct PauseCase {
  const char* name;
  std::string keys;
  char shown;  // at the pause position when ENTER is read
  int bells;
  int cursor_column;  // counted from 0: after a typed character, right after it
};

class EnterPauseTest : public MessagesTest, public ::testing::WithParamInterface<PauseCase> {};

// The pause takes its one character right after "Press ENTER to Continue.".
TEST_P(EnterPauseTest, TakesOneCharacterInPlaceUntilEnter) {
  // The message spans columns 39 to 62, so the pause's single input cell is column 63.
  show_message(18, 40, "Press ENTER to Continue.");
  // The cursor is hidden first so the test can check that the pause makes it visible again.
  platform::bios_show_cursor(false);
  hb.type(GetParam().keys);

  wait_for_enter();

  EXPECT_EQ(hb.keys_left(), 0u);
  EXPECT_EQ(hb.text_at(17, 39, 24), "Press ENTER to Continue.");
  // Column 64 must stay blank, which shows that a second typed character is refused rather than
  // placed.
  EXPECT_EQ(hb.text_at(17, 63, 2), std::string(1, GetParam().shown) + " ");
  EXPECT_EQ(hb.presented_cursor_row(), 17);
  EXPECT_EQ(hb.presented_cursor_col(), GetParam().cursor_column);
  EXPECT_TRUE(hb.presented_cursor_visible());
  EXPECT_EQ(hb.bells(), GetParam().bells);
}

// In "xy\r", x fills column 63 and moves the cursor to 64. y finds no room and rings the bell
// once.
INSTANTIATE_TEST_SUITE_P(
    Keys, EnterPauseTest,
    ::testing::Values(PauseCase{"EnterAlone", "\r", ' ', 0, 63},
                      PauseCase{"TypedCharacterShows", "x\r", 'x', 0, 64},
                      PauseCase{"NoRoomForASecondCharacter", "xy\r", 'x', 1, 64},
                      PauseCase{"BackspaceBlanksIt", "x\b\r", ' ', 0, 63},
                      PauseCase{"CursorKeysStayInThePause",
                                "x" + extended_key(platform::scan::kRight) + "y\r", 'x', 1, 64},
                      PauseCase{"EscapeAndFunctionKeysRingTheBell",
                                "\x1b" + extended_key(platform::scan::kF1) + "\r", ' ', 2, 63}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 4, column 4 is where "Q" landed, so the pause cell already holds a character and ENTER alone
// keeps it.
TEST_F(MessagesTest, PauseOverACharacterKeepsItUntilSomethingIsTyped) {
  show_message(5, 5, "Q");
  platform::bios_set_cursor(4, 4);
  hb.type("\r");
  wait_for_enter();
  hb.present();
  EXPECT_EQ(hb.text_at(4, 4, 1), "Q");
}

std::vector<std::string> invalid_return_box_rows() {
  std::vector<std::string> rows(25, std::string(80, ' '));
  const auto place = [&](int line, int column, const std::string& text) {
    rows[line - 1].replace(column - 1, text.size(), text);
  };
  place(8, 14, "\xC9" + std::string(50, '\xCD') + "\xBB");
  for (int line = 9; line <= 16; ++line) place(line, 14, "\xBA" + std::string(50, ' ') + "\xBA");
  place(17, 14, "\xC8" + std::string(50, '\xCD') + "\xBC");
  place(10, 16, "Invalid character in the Return to Menu field.");
  place(12, 17, "Replace the invalid character with the");
  place(13, 21, "Highlighted Character, press ENTER to");
  place(14, 24, "Continue.");
  return rows;
}

// The screen is filled with '#' so that any cell the box fails to overwrite shows up. With no keys
// queued, the pause throws `ScriptExhausted`, leaving the box as it was drawn.
TEST_F(MessagesTest, InvalidReturnBoxOnACleanScreen) {
  fill_screen_with('#', 0x4E);
  EXPECT_THROW(show_invalid_return_box(), platform::ScriptExhausted);

  const std::vector<std::string> rows = invalid_return_box_rows();
  for (int row = 0; row < 25; ++row) EXPECT_EQ(hb.row_text(row), rows[row]) << "line " << row + 1;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const bool enter_word = row == 12 && col >= 49 && col <= 53;
      EXPECT_EQ(hb.attr_at(row, col), enter_word ? highlighted_attr() : normal_attr())
          << "line " << row + 1 << " column " << col + 1;
    }
  }
  // "Continue." starts at 0-based column 23 and has 9 characters, so the cursor rests at column
  // 32.
  EXPECT_EQ(hb.presented_cursor_row(), 13);  // right after "Continue."
  EXPECT_EQ(hb.presented_cursor_col(), 32);
}

TEST_F(MessagesTest, InvalidReturnBoxEndsWithTheEnterPause) {
  hb.type("x\r");
  show_invalid_return_box();
  EXPECT_EQ(hb.keys_left(), 0u);
  // The typed x appears in column 32, right after "Continue.".
  EXPECT_EQ(hb.text_at(13, 23, 10), "Continue.x");
}

TEST_F(MessagesTest, MessageScreenShowsItsLinesOnAClearedScreenThenPausesAfterTheLast) {
  fill_screen_with('#', 0x4E);
  // The last line's expected text puts the pause message at 0-based row 17, column 39.
  const MessageLine lines[] = {{10, 20, "File is not present,"}, {12, 15, "second"}, kPressEnterToContinue};
  hb.type("x\r");
  show_message_screen(lines);
  hb.present();

  EXPECT_EQ(hb.keys_left(), 0u);
  std::vector<std::string> rows(25, std::string(80, ' '));
  rows[9].replace(19, 20, "File is not present,");
  rows[11].replace(14, 6, "second");
  rows[17].replace(39, 25, "Press ENTER to Continue.x");
  for (int row = 0; row < 25; ++row) EXPECT_EQ(hb.row_text(row), rows[row]) << "line " << row + 1;
  EXPECT_EQ(hb.attr_at(9, 19), normal_attr());
}

}  // namespace
}  // namespace update
