// The demo shop generator writes a consistent shop and never replaces a
// shop's data files unless told to; its set-up makes a directory a shop for
// the installed suite; the data checker finds damage in a shop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/pty_terminal.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status;
  std::string text;
};

Output run(const std::string& command) {
  Output output{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output.text += buffer;
  output.status = WEXITSTATUS(pclose(pipe));
  return output;
}

std::string generate(const TempDir& dir, const std::string& extra = "") {
  return std::string(ZK_BIN_DIR) + "/zkshop " + dir.path().string() + extra;
}

std::string check(const TempDir& dir) { return std::string(ZK_BIN_DIR) + "/zkcheck " + dir.path().string(); }

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ShopTools, GeneratedShopIsCleanAndTheSameEachTime) {
  TempDir first;
  TempDir second;
  ASSERT_EQ(run(generate(first, " --year 2026")).status, 0);
  ASSERT_EQ(run(generate(second, " --year 2026")).status, 0);

  const Output checked = run(check(first));
  EXPECT_EQ(checked.status, 0) << checked.text;
  EXPECT_EQ(checked.text, "ok\n");
  for (const char* name : {"VEND.DAT", "VENKEY.DAT", "VCTRL.DAT", "INVEN.DAT", "INVKEY.DAT", "ICTRL.DAT",
                           "STAFF.DAT", "POSPAR.DAT", "ANALS.DAT"}) {
    EXPECT_EQ(contents(first.path() / name), contents(second.path() / name)) << name;
  }
  const std::string analysis = contents(first.path() / "ANALS.DAT");
  EXPECT_NE(analysis.find("\r\n"), std::string::npos);
  EXPECT_EQ(analysis.substr(82 * 2 + 2, 2), "26") << "the current year's record comes last";
}

// What a directory holds: each entry's name with its bytes, or with where it
// links to.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    entries[name] =
        entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : contents(entry.path());
  }
  return entries;
}

const std::string kEditedParameters = "1edited by the shop\r\n";

TEST(ShopTools, GeneratorReplacesAShopsDataFilesOnlyWhenToldTo) {
  TempDir shop;
  {
    std::ofstream edited(shop.path() / "POSPAR.DAT", std::ios::binary);
    edited << kEditedParameters;
  }
  const Output refused = run(generate(shop));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.text.find("already holds POSPAR.DAT; give --overwrite"), std::string::npos)
      << refused.text;
  EXPECT_EQ(listing(shop.path()), (std::map<std::string, std::string>{{"POSPAR.DAT", kEditedParameters}}));

  ASSERT_EQ(run(generate(shop, " --overwrite")).status, 0);
  EXPECT_NE(contents(shop.path() / "POSPAR.DAT"), kEditedParameters);
  EXPECT_EQ(run(check(shop)).text, "ok\n");
}

TEST(ShopTools, AShopThatCannotBeWrittenWholeIsNotWrittenAtAll) {
  TempDir shop;
  // Four blocks of 512 bytes (1 KiB in some shells): INVEN.DAT does not fit.
  const Output failed = run("ulimit -f 4 && " + generate(shop));
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.text.find("cannot write " + (shop.path() / "INVEN.DAT").string() + ": File too large"),
            std::string::npos)
      << failed.text;
  EXPECT_TRUE(listing(shop.path()).empty());
}

const std::string kUpdateProgramLink = "-> " + fs::canonical(ZK_BIN_DIR "/zkupd").string();

std::string set_up(const TempDir& dir, const std::string& extra = "") {
  return std::string(ZK_BIN_DIR) + "/zkshop --setup " + dir.path().string() + extra;
}

TEST(ShopTools, SetUpLinksTheUpdateProgramAndWritesDataFilesOnlyWhenAsked) {
  TempDir bare;
  const Output linked = run(set_up(bare));
  EXPECT_EQ(linked.status, 0) << linked.text;
  EXPECT_EQ(listing(bare.path()), (std::map<std::string, std::string>{{"zkupd.exe", kUpdateProgramLink}}));
  EXPECT_NE(linked.text.find("holds no data files"), std::string::npos) << linked.text;

  for (const char* data : {" --demo", " --empty"}) {
    SCOPED_TRACE(data);
    TempDir shop;
    ASSERT_EQ(run(set_up(shop, data)).status, 0);
    const auto entries = listing(shop.path());
    EXPECT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.at("zkupd.exe"), kUpdateProgramLink);
    EXPECT_EQ(run(check(shop)).text, "ok\n") << "a new shop, demonstration or empty, is consistent";
  }
}

TEST(ShopTools, SetUpNeverTouchesExistingDataFiles) {
  TempDir shop;
  {
    std::ofstream edited(shop.path() / "POSPAR.DAT", std::ios::binary);
    edited << kEditedParameters;
    std::ofstream old_program(shop.path() / "zkupd.exe", std::ios::binary);
    old_program << "an older update program";
  }
  for (const char* data : {" --demo", " --empty"}) {
    SCOPED_TRACE(data);
    const Output refused = run(set_up(shop, data));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.text.find("already holds POSPAR.DAT; the set-up never replaces data files"),
              std::string::npos)
        << refused.text;
    EXPECT_EQ(listing(shop.path()).size(), 2u) << "nothing written, not even the link";
  }
  EXPECT_EQ(run(set_up(shop, " --overwrite")).status, 2);

  ASSERT_EQ(run(set_up(shop)).status, 0);
  EXPECT_EQ(listing(shop.path()), (std::map<std::string, std::string>{{"POSPAR.DAT", kEditedParameters},
                                                                      {"zkupd.exe", kUpdateProgramLink}}));
}

// The administrator's way in: set up an empty directory, start the menu there,
// and the update program starts from it.
TEST(ShopTools, TheMenuStartsTheUpdateProgramInASetUpShop) {
  TempDir shop;
  ASSERT_EQ(run(set_up(shop, " --empty")).status, 0);
  LaunchOptions options;
  options.program = ZK_BIN_DIR "/zkmenu";
  options.working_dir = shop.path();
  PtyTerminal terminal(options);
  ASSERT_TRUE(terminal.wait_for_text(13, 22, "(E)xit")) << terminal.screen_text();
  terminal.send("U");
  ASSERT_TRUE(terminal.wait_for_text(5, 45, "UPDATE MENU")) << terminal.screen_text();
  terminal.send("E\r");
  ASSERT_TRUE(terminal.wait_for_text(24, 20, "Press Any Key")) << terminal.screen_text();
  terminal.send("xE");
  const auto ended = terminal.wait_for_exit();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->exit_code, 0);
}

TEST(ShopTools, CheckerReportsDamageWithFileRecordAndWhat) {
  struct Damage {
    const char* file;
    long offset;
    std::string bytes;
    std::vector<std::string> reports;
  };
  const Damage cases[] = {
      {"VENKEY.DAT", 0, "9", {"VENKEY.DAT record 2: key not ascending"}},
      {"VEND.DAT", 101, "X", {"VEND.DAT record 1: slot marker \".X\" is neither CR LF nor CR NUL"}},
      {"VEND.DAT",
       101,
       std::string(1, '\0'),
       {"VENKEY.DAT record 5: points at VEND.DAT record 1, which holds no record"}},
      {"VCTRL.DAT",
       11,
       "X",
       {"VCTRL.DAT record 1: next key record number (bytes 6-11) \"00001X\" is not all digits"}},
      // Key record 1 no longer names the vendor it points at, and a later key
      // names the same vendor again.
      {"VENKEY.DAT",
       7,
       "8",
       {"VENKEY.DAT record 1: key \"00000008\" but VEND.DAT record 4 holds \"00000007\""}},
      {"VENKEY.DAT",
       16 + 6,
       "07",
       {"VENKEY.DAT record 2: key \"00000007\" repeats key record 1",
        "VENKEY.DAT record 2: key \"00000007\" but VEND.DAT record 13 holds \"00000056\""}},
      {"INVKEY.DAT",
       24 * 3 + 15,
       "7",
       {"INVKEY.DAT record 4: key \"0010000100000127\" but INVEN.DAT record"}},
      // The fourth parameter record given a type that does not exist, then one
      // that the third already has.
      {"POSPAR.DAT",
       82 * 3,
       "9",
       {"POSPAR.DAT record 4: type \"9\" is not a parameter record type",
        "POSPAR.DAT: no record of type \"4\""}},
      {"POSPAR.DAT",
       82 * 3,
       "3",
       {"POSPAR.DAT record 4: type \"3\" repeats record 3", "POSPAR.DAT: no record of type \"4\""}},
      {"STAFF.DAT", 140 * 2, "101", {"STAFF.DAT record 3: personal id 101 repeats record 1"}},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(std::string(d.file) + " at " + std::to_string(d.offset));
    TempDir shop;
    ASSERT_EQ(run(generate(shop)).status, 0);
    std::fstream file(shop.path() / d.file, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(d.offset);
    file.write(d.bytes.data(), static_cast<std::streamsize>(d.bytes.size()));
    file.close();

    const Output checked = run(check(shop));
    EXPECT_EQ(checked.status, 1);
    for (const std::string& report : d.reports)
      EXPECT_NE(checked.text.find(report), std::string::npos) << checked.text;
  }
}

// Side files that zkupd set aside are someone's to look at; a side file in
// use (or left by a killed run, which the next run takes over) is not.
TEST(ShopTools, CheckerReportsSideFilesSetAside) {
  TempDir shop;
  ASSERT_EQ(run(generate(shop)).status, 0);
  for (const char* name : {".VEND.DAT.undo.set-aside-2", ".POSPAR.DAT.new.set-aside-1", ".VEND.DAT.undo"}) {
    std::ofstream(shop.path() / name) << "left";
  }
  const Output checked = run(check(shop));
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(
      checked.text,
      ".POSPAR.DAT.new.set-aside-1: set aside by zkupd, which could not use it: look at it, then remove it\n"
      ".VEND.DAT.undo.set-aside-2: set aside by zkupd, which could not use it: look at it, then remove it\n");
}

TEST(ShopTools, CheckerChecksTheCurrentDirectoryAndTellsItsUsage) {
  TempDir shop;
  ASSERT_EQ(run(generate(shop)).status, 0);
  const std::string zkcheck = std::string(ZK_BIN_DIR) + "/zkcheck";
  EXPECT_EQ(run("cd " + shop.path().string() + " && " + zkcheck).text, "ok\n");
  fs::remove(shop.path() / "ICTRL.DAT");
  const Output missing = run("cd " + shop.path().string() + " && " + zkcheck);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.text.find("ICTRL.DAT: cannot read: No such file or directory"), std::string::npos)
      << missing.text;

  const Output help = run(zkcheck + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.text.starts_with("usage: zkcheck [DIR]")) << help.text;
  EXPECT_EQ(run(zkcheck + " --frobnicate").status, 2);
  EXPECT_EQ(run(zkcheck + " " + (shop.path() / "VEND.DAT").string()).status, 2) << "not a directory";
}

TEST(ShopTools, CheckerDoesNotWaitOnAPipeInPlaceOfADataFile) {
  TempDir shop;
  ASSERT_EQ(run(generate(shop)).status, 0);
  fs::remove(shop.path() / "VEND.DAT");
  ASSERT_EQ(mkfifo((shop.path() / "VEND.DAT").c_str(), 0600), 0);
  const Output checked = run(check(shop));
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.text.find("VEND.DAT: cannot read: not a plain file"), std::string::npos) << checked.text;
}

}  // namespace
}  // namespace e2e
