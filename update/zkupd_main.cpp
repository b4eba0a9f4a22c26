#include <csignal>
#include <cstdio>
#include <string_view>

#include "platform/terminal.h"
#include "update/change_log.h"
#include "update/update_program.h"

// --help or --version as the only argument prints instead of starting the
// program; it takes no arguments and ignores any others.
constexpr const char* kHelp =
    "usage: zkupd\n"
    "  Corrects the shop's records, full screen, in the data files of the\n"
    "  current directory; zkmenu starts it as zkupd.exe. See zkupd(1).\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") return std::fputs(kHelp, stdout) < 0;
  if (argc == 2 && std::string_view(argv[1]) == "--version") return std::puts("zkupd " ZK_VERSION) < 0;
  // A write beyond the file size limit then fails with a status that the
  // data files turn into "34", after putting back what it had changed,
  // instead of ending the program half way through a rewrite or a save.
  std::signal(SIGXFSZ, SIG_IGN);
  update::set_logging_program("zkupd", ZK_VERSION);
  platform::start_terminal("zkupd");
  update::UpdateProgram program;
  program.run();
}
