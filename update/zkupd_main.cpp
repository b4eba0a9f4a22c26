#include <csignal>

#include "platform/terminal.h"
#include "update/update_program.h"

int main() {
  // A write beyond the file size limit then fails with a status that the
  // data files turn into "34", after putting back what it had changed,
  // instead of ending the program half way through a rewrite or a save.
  std::signal(SIGXFSZ, SIG_IGN);
  platform::start_terminal("zkupd");
  update::UpdateProgram program;
  program.run();
}
