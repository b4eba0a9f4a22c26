#include "platform/terminal.h"
#include "update/update_program.h"

int main() {
  platform::start_terminal("zkupd");
  update::UpdateProgram program;
  program.run();
}
