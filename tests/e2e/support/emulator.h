// A terminal emulator (libvterm) set up as the end-to-end tests read it:
// UTF-8 input, a reset screen, and what the program did to the terminal
// beyond its cells (cursor shown, alternate screen, title, bell).
#pragma once

#include <vterm.h>

#include <memory>
#include <string_view>

namespace e2e {

class Emulator {
 public:
  Emulator(int rows, int cols);
  // The screen callbacks point at this object: it stays where it is made.
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void write(std::string_view bytes) { vterm_input_write(vterm_.get(), bytes.data(), bytes.size()); }
  VTerm* vterm() const { return vterm_.get(); }
  VTermScreen* screen() const { return screen_; }
  VTermPos cursor_position() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate_screen() const { return alternate_screen_; }
  int title_changes() const { return title_changes_; }
  int bells() const { return bells_; }

 private:
  static int on_terminal_property(VTermProp property, VTermValue* value, void* self);
  static int on_bell(void* self);

  std::unique_ptr<VTerm, decltype(&vterm_free)> vterm_;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  int title_changes_ = 0;
  int bells_ = 0;
};

}  // namespace e2e
