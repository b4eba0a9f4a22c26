/*
 * Gives each test its own copy of a demo shop directory that zkshop generates once per process
 * into a function-local static TempDir. Helpers read, write and snapshot the copy's files, hand it
 * to the unprivileged user when running as root, and start the update program on it in a
 * pseudo-terminal, returning only once its menu is drawn.
 */
#include "e2e/support/demo_shop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {
namespace {

// zkshop runs once for all the shops of a test process.
const TempDir& made_once() {
  static const TempDir made;
  // The lambda runs on the first call only; if zkshop failed, every later call throws again rather
  // than handing out an unfinished directory.
  static const bool generated = [] {
    const std::string command = std::string(ZK_BIN_DIR "/zkshop ") + made.path().string() + " >/dev/null";
    return std::system(command.c_str()) == 0;
  }();
  if (!generated) throw std::runtime_error("zkshop failed");
  return made;
}

}  // namespace

DemoShop::DemoShop() { fs::copy(made_once().path(), dir_.path()); }

std::string DemoShop::contents(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DemoShop::put(const std::string& name, const std::string& bytes) const {
  std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::map<std::string, std::string> DemoShop::everything() const {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    // A symlink never has its target's bytes read: it is tagged <directory> when it points at a
    // directory, else <other>.
    if (entry.is_symlink() || !entry.is_regular_file()) {
      entries[name] = entry.is_directory() ? "<directory>" : "<other>";
    } else {
      entries[name] = contents(name);
    }
  }
  return entries;
}

void DemoShop::give_to_unprivileged_user() const {
  if (::geteuid() != 0) return;
  bool given = ::chown(dir_.path().c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    // Once a chown fails, the && skips every remaining entry and the single throw below reports
    // it.
    given = given && ::chown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0;
  }
  if (!given) throw std::runtime_error("cannot give the shop away");
}

void wait_for_update_menu(PtyTerminal& terminal) {
  ASSERT_TRUE(terminal.wait_until([&] {
    // The frame's bottom-right corner at row 19, column 64 is checked too, so the menu counts as
    // drawn only when its box is complete, not just its title.
    return terminal.text_at(5, 45, 11) == "UPDATE MENU" && terminal.text_at(19, 64, 1) == "╝";
  })) << terminal.screen_text();
}

std::unique_ptr<PtyTerminal> start_update_menu(const DemoShop& shop, LaunchOptions options) {
  if (options.program.empty()) options.program = ZK_BIN_DIR "/zkupd";
  // The program always runs inside the shop's copy, whatever working directory the caller put in
  // options.
  options.working_dir = shop.path();
  auto terminal = std::make_unique<PtyTerminal>(options);
  wait_for_update_menu(*terminal);
  return terminal;
}

}  // namespace e2e
