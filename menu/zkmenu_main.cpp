#include "menu/zkmenu.h"
#include "platform/terminal.h"

int main() {
  platform::start_terminal("zkmenu");
  StartMenu();
}
