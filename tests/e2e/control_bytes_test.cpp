// Text from a data file may hold any byte. Drawn through the toolkit and sent
// by the term writer, every byte shows as its code page 437 glyph and none
// changes the state of the terminal that receives it.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "e2e/support/emulator.h"
#include "menu/video.h"
#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/term_writer.h"
#include "platform/video_memory.h"

namespace {

char32_t glyph_at(VTermScreen* screen, int row, int col) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
  return cell.chars[0] == 0 ? U' ' : cell.chars[0];
}

TEST(ControlBytes, EveryByteShowsAsItsGlyphAndLeavesTheTerminalAlone) {
  platform::HeadlessBackend machine;
  platform::install_backend(machine);
  ClrScr(0x07);

  // Escape sequences that would clear the screen, switch to the alternate
  // screen, set the title, ring the bell and move the cursor, then every byte.
  const std::string hostile =
      "\x1b[2J\x1b[?1049h\x1b]0;owned\x07\x1b[10;10H\x0e\x9b"
      "2J\r\n\b";
  NWprintf(2, 0, 0x1F, "%s", hostile.c_str());
  for (int byte = 1; byte < 256; ++byte) {
    const char text[2] = {static_cast<char>(byte), '\0'};
    NWprintf(static_cast<std::int8_t>(4 + byte / 64), static_cast<std::int8_t>(byte % 64), 0x1E, "%s", text);
  }

  platform::TermWriter writer(platform::TerminalCapabilities{});
  const std::string bytes =
      writer.take_sequence() + writer.frame(platform::snapshot_screen(), {20, 5, false});

  e2e::Emulator terminal(25, 80);
  terminal.write(bytes);
  VTermScreen* screen = terminal.screen();

  for (std::size_t i = 0; i < hostile.size(); ++i) {
    EXPECT_EQ(glyph_at(screen, 2, static_cast<int>(i)),
              platform::cp437_to_unicode(static_cast<std::uint8_t>(hostile[i])))
        << "column " << i;
  }
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(glyph_at(screen, 4 + byte / 64, byte % 64),
              platform::cp437_to_unicode(static_cast<std::uint8_t>(byte)))
        << "byte " << byte;
  }
  EXPECT_EQ(glyph_at(screen, 0, 0), U' ');
  EXPECT_FALSE(terminal.alternate_screen());
  EXPECT_FALSE(terminal.cursor_visible());
  EXPECT_EQ(terminal.title_changes(), 0);
  EXPECT_EQ(terminal.bells(), 0);
  const VTermPos cursor = terminal.cursor_position();
  EXPECT_EQ(cursor.row, 20);
  EXPECT_EQ(cursor.col, 5);
}

}  // namespace
