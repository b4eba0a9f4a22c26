#include <csignal>

#include "platform/command_line.h"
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
  if (const auto status = platform::answer_help_or_version(argc, argv, "zkupd", kHelp, ZK_VERSION))
    return *status;
  // A write beyond the file size limit then fails with a status that the
  // data files turn into "34", after putting back what it had changed,
  // instead of ending the program half way through a rewrite or a save.
  std::signal(SIGXFSZ, SIG_IGN);
  update::set_logging_program("zkupd", ZK_VERSION);
  platform::start_terminal("zkupd");
  update::UpdateProgram program;
  program.run();
}
