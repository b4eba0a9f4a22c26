#include "platform/terminal_capabilities.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

// term.h defines a macro for every capability name: it is included last and
// only here.
#include <term.h>

namespace platform {
namespace {

// The only forms the renderer sends; an entry that spells ech or rep
// differently is treated as not having them.
constexpr std::string_view kEraseCharactersForm = "\x1b[%p1%dX";
constexpr std::string_view kRepeatCharacterForm = "%p1%c\x1b[%p2%{1}%-%db";

bool is_string(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

bool string_is(const char* name, std::string_view form) {
  const char* value = tigetstr(name);
  return is_string(value) && value == form;
}

ColorMode color_mode_for(int color_count) {
  if (color_count >= 16) return ColorMode::sixteen_colors;
  if (color_count >= 8) return ColorMode::eight_colors;
  return ColorMode::monochrome;
}

// No entry for the name: what the programs always did.
TerminalCapabilities without_entry(std::string_view term) {
  TerminalCapabilities caps;
  caps.cursor_addressing = term != "dumb";
  // The DEC terminals and their emulations without "color" in the name show no colours.
  const bool plain_dec = term.starts_with("vt") && term.find("color") == std::string_view::npos;
  if (term.empty() || plain_dec) caps.colors = ColorMode::monochrome;
  return caps;
}

TerminalCapabilities from_current_entry() {
  TerminalCapabilities caps;
  caps.cursor_addressing = is_string(tigetstr("cup"));
  caps.colors = color_mode_for(tigetnum("colors"));
  caps.background_color_erase = tigetflag("bce") > 0;
  caps.erase_characters = string_is("ech", kEraseCharactersForm);
  caps.repeat_character = string_is("rep", kRepeatCharacterForm);
  return caps;
}

bool is_linux_console(std::string_view device) {
  constexpr std::string_view kConsolePrefix = "/dev/tty";
  if (!device.starts_with(kConsolePrefix) || device.size() == kConsolePrefix.size()) return false;
  return device.substr(kConsolePrefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

TerminalCapabilities as_shown_by_host(TerminalCapabilities caps, const char* screen_session,
                                      const char* device) {
  if (screen_session != nullptr && screen_session[0] != '\0') {
    caps.background_color_erase = false;
    caps.repeat_character = false;
  }
  if (device != nullptr && is_linux_console(device)) caps.repeat_character = false;
  return caps;
}

TerminalCapabilities capabilities_of_terminal(const char* term, bool no_color) {
  const std::string_view name = term == nullptr ? "" : term;
  TerminalCapabilities caps = without_entry(name);
  int error = 0;
  if (!name.empty() && setupterm(term, STDOUT_FILENO, &error) == 0) {
    caps = from_current_entry();
    del_curterm(cur_term);
  }
  if (no_color) caps.colors = ColorMode::monochrome;
  return caps;
}

}  // namespace platform
