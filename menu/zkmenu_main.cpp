#include "menu/zkmenu.h"
#include "platform/command_line.h"
#include "platform/terminal.h"

// --help or --version as the only argument prints instead of starting the
// menu; the menu takes no arguments and ignores any others.
constexpr const char* kHelp =
    "usage: zkmenu\n"
    "  The shop's main menu, full screen. Run it in the shop directory: each\n"
    "  letter starts a program of the suite there (U starts zkupd.exe).\n"
    "  See zkmenu(1).\n";

int main(int argc, char** argv) {
  if (const auto status = platform::answer_help_or_version(argc, argv, "zkmenu", kHelp, ZK_VERSION))
    return *status;
  platform::start_terminal("zkmenu");
  StartMenu();
}
