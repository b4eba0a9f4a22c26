// What the terminal can do, as far as the renderer cares: read once at start
// from the terminal's description in the terminfo database. A plain value, so
// the renderer stays a pure function of it and tests can name any set.
#pragma once

namespace platform {

// How attributes become colours: 16 colours (bright foregrounds as their own
// colours), 8 colours (bright foregrounds as bold plus the base colour), or
// none (bold, underline, blink and reverse only).
enum class ColorMode { sixteen_colors, eight_colors, monochrome };

struct TerminalCapabilities {
  bool cursor_addressing = true;  // cup: without it a full screen cannot be shown
  ColorMode colors = ColorMode::sixteen_colors;
  bool background_color_erase = false;  // bce: an erase fills with the current background
  bool erase_characters = false;        // ech as ESC [ n X
  bool repeat_character = false;        // rep as ESC [ n b after the character

  bool operator==(const TerminalCapabilities&) const = default;
};

// The capabilities of the terminal named `term` (the value of TERM; null or
// empty when unset). `no_color` (NO_COLOR set and not empty) asks for
// monochrome. A terminal without a terminfo entry gets the safe set: colours
// unless the name says otherwise, and no erase or repeat.
TerminalCapabilities capabilities_of_terminal(const char* term, bool no_color);

// `caps` less what the terminal that really shows the output cannot do,
// whatever TERM claims: inside GNU screen (`screen_session`, the value of
// STY, is set) no character is repeated and an erase leaves screen's default
// colours; a Linux virtual console (`device`, the output's device name, is
// /dev/ttyN) repeats no character either. Null for an unset variable or an
// unknown device.
TerminalCapabilities as_shown_by_host(TerminalCapabilities caps, const char* screen_session,
                                      const char* device);

}  // namespace platform
