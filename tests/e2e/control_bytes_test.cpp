// Text from a data file may hold any byte. Drawn through the toolkit and sent
// by the term writer, every byte shows as its code page 437 glyph and none
// changes the state of the terminal that receives it.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <string>

#include "menu/video.h"
#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/term_writer.h"
#include "platform/video_memory.h"

namespace {

struct TerminalState {
  bool alternate_screen = false;
  bool cursor_visible = true;
  int title_changes = 0;
  int bells = 0;
};

int on_property(VTermProp property, VTermValue* value, void* user) {
  auto* state = static_cast<TerminalState*>(user);
  if (property == VTERM_PROP_ALTSCREEN) state->alternate_screen = value->boolean;
  if (property == VTERM_PROP_CURSORVISIBLE) state->cursor_visible = value->boolean;
  if (property == VTERM_PROP_TITLE || property == VTERM_PROP_ICONNAME) ++state->title_changes;
  return 1;
}

int on_bell(void* user) {
  ++static_cast<TerminalState*>(user)->bells;
  return 1;
}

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

  std::unique_ptr<VTerm, decltype(&vterm_free)> vt(vterm_new(25, 80), vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  TerminalState state;
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = on_property;
  callbacks.bell = on_bell;
  vterm_screen_set_callbacks(screen, &callbacks, &state);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt.get(), bytes.data(), bytes.size());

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
  EXPECT_FALSE(state.alternate_screen);
  EXPECT_FALSE(state.cursor_visible);
  EXPECT_EQ(state.title_changes, 0);
  EXPECT_EQ(state.bells, 0);
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt.get()), &cursor);
  EXPECT_EQ(cursor.row, 20);
  EXPECT_EQ(cursor.col, 5);
}

}  // namespace
