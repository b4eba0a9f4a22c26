// The demo shop that zkshop makes, in a directory of its own, and the update
// program started on it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "e2e/support/pty_terminal.h"

namespace e2e {

// A copy of the demo shop made once by zkshop.
class DemoShop {
 public:
  DemoShop();

  std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
  const std::filesystem::path& path() const { return dir_.path(); }

  std::string contents(const std::string& name) const;
  void put(const std::string& name, const std::string& bytes) const;

  // Every entry of the directory, hidden ones too, with its bytes (a plain
  // file) or its kind: nothing may appear, disappear or change unless saved.
  std::map<std::string, std::string> everything() const;

  // When the tests run as root: the directory and its files go to the user
  // an unprivileged run runs as, so that permissions apply to it.
  void give_to_unprivileged_user() const;

 private:
  TempDir dir_;
};

// Rows and columns count from 0, as the terminal's do.
void wait_for_update_menu(PtyTerminal& terminal);

// Starts the update program (or `options.program`, when given) in the shop
// and waits until its UPDATE MENU is drawn whole.
std::unique_ptr<PtyTerminal> start_update_menu(const DemoShop& shop, LaunchOptions options = {});

}  // namespace e2e
