/*
 * Wraps a libvterm instance with UTF-8 input and a reset screen, and records through two screen
 * callbacks the cursor visibility, alternate-screen switches, title changes and bells the program
 * caused, for tests to read next to the cells.
 */
#include "e2e/support/emulator.h"

namespace e2e {

Emulator::Emulator(int rows, int cols) : vterm_(vterm_new(rows, cols), &vterm_free) {
  vterm_set_utf8(vterm_.get(), 1);
  screen_ = vterm_obtain_screen(vterm_.get());
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &Emulator::on_terminal_property,
      .bell = &Emulator::on_bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  // The callbacks get this object as user data and cast it back, which is why an Emulator can be
  // neither copied nor moved.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VTermPos Emulator::cursor_position() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_.get()), &position);
  return position;
}

int Emulator::on_terminal_property(VTermProp property, VTermValue* value, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  if (property == VTERM_PROP_CURSORVISIBLE) emulator->cursor_visible_ = value->boolean != 0;
  if (property == VTERM_PROP_ALTSCREEN) emulator->alternate_screen_ = value->boolean != 0;
  // Title and icon-name changes are counted alike; both callbacks return 1 to tell libvterm the
  // event was handled.
  if (property == VTERM_PROP_TITLE || property == VTERM_PROP_ICONNAME) ++emulator->title_changes_;
  return 1;
}

int Emulator::on_bell(void* self) {
  ++static_cast<Emulator*>(self)->bells_;
  return 1;
}

}  // namespace e2e
