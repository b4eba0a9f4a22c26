/*
 * Tests the screen layer against a headless back end. Colour and monochrome modes give the normal
 * and highlighted attributes. clear_screen blanks every cell with the normal attribute and homes
 * the cursor. show_message writes at a 1-based row and column, stops at the end of the line and
 * leaves the cursor after the text.
 */
#include "update/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/bios.h"
#include "platform/headless.h"
#include "platform/video_memory.h"
#include "update/support/headless_screen.h"

namespace update {
namespace {

using testing_support::fill_screen_with;

struct AttributeCase {
  bool monochrome;
  std::uint8_t normal;
  std::uint8_t highlighted;
};

TEST(ScreenAttributesTest, ComeFromTheVideoModeAndClearTheWholeScreen) {
  for (const AttributeCase c : {AttributeCase{false, 0x1F, 0x70}, AttributeCase{true, 0x07, 0x70}}) {
    SCOPED_TRACE(c.monochrome ? "monochrome" : "colour");
    platform::HeadlessBackend hb(c.monochrome);
    platform::install_backend(hb);
    EXPECT_EQ(normal_attr(), c.normal);
    EXPECT_EQ(highlighted_attr(), c.highlighted);

    // Any cell that clear_screen misses keeps '#' and 0x4E, so the all_of check catches it.
    fill_screen_with('#', 0x4E);
    // Moving the cursor off home means the later checks show that clear_screen puts it back at
    // home.
    platform::bios_set_cursor(7, 7);
    const int clears_before = hb.clears();
    clear_screen();

    const platform::ScreenCells cells = platform::snapshot_screen();
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(),
                            [&](platform::Cell cell) { return cell == platform::make_cell(' ', c.normal); }));
    EXPECT_EQ(hb.clears(), clears_before + 1);  // the back end repaints the whole screen
    EXPECT_EQ(platform::bios_cursor_row(), 0);
    EXPECT_EQ(platform::bios_cursor_col(), 0);
  }
}

using ScreenTest = testing_support::ClearedScreenTest;

TEST_F(ScreenTest, MessageLineLeavesTheCursorRightAfterIt) {
  fill_screen_with('#', 0x4E);
  show_message(10, 28, "END OF UPDATE PROCEDURES");
  hb.present();
  EXPECT_EQ(hb.text_at(9, 26, 26), "#END OF UPDATE PROCEDURES#");
  EXPECT_EQ(hb.attr_at(9, 27), normal_attr());
  EXPECT_EQ(hb.attr_at(9, 26), 0x4E);
  EXPECT_EQ(platform::bios_cursor_row(), 9);
  // The text starts at 0-based column 27 and is 24 characters long, so the cursor ends at 27 + 24
  // = 51.
  EXPECT_EQ(platform::bios_cursor_col(), 51);
}

TEST_F(ScreenTest, MessageLineEndingOnTheLastColumnLeavesTheCursorOnTheNextLine) {
  // Eighty characters from column 1 fill 0-based row 13, so the cursor wraps to row 14, column 0.
  show_message(14, 1, std::string(80, ' '));
  EXPECT_EQ(platform::bios_cursor_row(), 14);
  EXPECT_EQ(platform::bios_cursor_col(), 0);
}

TEST_F(ScreenTest, MessageLineStopsAtTheEndOfItsLine) {
  show_message(3, 78, "ABCDE");
  hb.present();
  // From 0-based column 77 only three columns remain, so "DE" is dropped rather than wrapped onto
  // the next row.
  EXPECT_EQ(hb.text_at(2, 77, 3), "ABC");
  EXPECT_EQ(hb.row_text(3), std::string(80, ' '));
}

}  // namespace
}  // namespace update
