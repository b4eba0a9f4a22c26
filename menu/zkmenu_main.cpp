#include <cstdio>
#include <string_view>

#include "menu/zkmenu.h"
#include "platform/terminal.h"

// --help or --version as the only argument prints instead of starting the
// menu; the menu takes no arguments and ignores any others.
constexpr const char* kHelp =
    "usage: zkmenu\n"
    "  The shop's main menu, full screen. Run it in the shop directory: each\n"
    "  letter starts a program of the suite there (U starts zkupd.exe).\n"
    "  See zkmenu(1).\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") return std::fputs(kHelp, stdout) < 0;
  if (argc == 2 && std::string_view(argv[1]) == "--version") return std::puts("zkmenu " ZK_VERSION) < 0;
  platform::start_terminal("zkmenu");
  StartMenu();
}
