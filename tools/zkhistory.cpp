// zkhistory: lists, shows and takes back the changes saved in a shop; see
// tools/change_history.h and zkhistory(1).
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/change_history.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return shop_tools::zkhistory(args, ZK_VERSION, std::cout, std::cerr);
}
