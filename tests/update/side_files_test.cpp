// What a run does with side files it cannot use, and what it tells the
// operator about them and about a rewrite that may have changed a record.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/data_file.h"
#include "update/messages.h"
#include "update/support/file_changes.h"
#include "update/support/headless_update_run.h"
#include "update/support/record_bytes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::padded;
using testing_support::rewrite_record;
using update::DataFile;

const std::string kVendors = padded("V1", 100) + "\r\n" + padded("V2", 100) + "\r\n";

// A whole journal (its hash agrees) for the first 4 bytes of VEND.DAT.
// `file` is the device and inode of the file it names.
std::string journal(const std::string& file, const std::string& offset) {
  return "zk-undo " + file + " " + offset + " 4 " + std::to_string(update::hash_bytes("OLD!NEW!")) +
         "\nOLD!NEW!";
}

std::string device_and_inode(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(::stat(name.c_str(), &info), 0);
  return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino);
}

class SideFilesTest : public testing_support::HeadlessUpdateRun {
 protected:
  void SetUp() override {
    HeadlessUpdateRun::SetUp();
    write_file("VEND.DAT", kVendors);
  }
};

// A journal whose offset no file can have, or that names another file (a
// shop copied with its journal), is never acted on: it is set aside and
// blocks no rewrite.
TEST_F(SideFilesTest, AJournalThatCannotBeUsedIsSetAsideAndBlocksNothing) {
  struct stat info {};
  ASSERT_EQ(::stat("VEND.DAT", &info), 0);
  const std::string vend = device_and_inode("VEND.DAT");
  const struct {
    const char* what;
    std::string left;
  } cases[] = {
      {"offset of 2^63", journal(vend, "9223372036854775808")},
      {"offset of 2^64 - 5", journal(vend, "18446744073709551611")},
      {"another inode", journal(std::to_string(info.st_dev) + " " + std::to_string(info.st_ino + 1), "0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("VEND.DAT", kVendors);
    write_file(".VEND.DAT.undo", c.left);
    DataFile vend(update::layout::kVendor);
    rewrite_record(vend, 2, padded("MINE", 100));
    EXPECT_EQ(vend.status(), "00");
    EXPECT_EQ(file("VEND.DAT"), padded("V1", 100) + "\r\n" + padded("MINE", 100) + "\r\n");
    EXPECT_EQ(vend.take_set_aside(), std::vector<std::string>{".VEND.DAT.undo.set-aside-1"});
    EXPECT_EQ(file(".VEND.DAT.undo.set-aside-1"), c.left);
    EXPECT_FALSE(fs::exists(".VEND.DAT.undo"));
    fs::remove(".VEND.DAT.undo.set-aside-1");
  }
}

// Set aside at start-up, when VEND.DAT is opened: told before the menu.
TEST_F(SideFilesTest, SideFilesSetAsideAreToldBeforeTheMenu) {
  write_file(".VEND.DAT.undo", journal(device_and_inode("VEND.DAT"), "9223372036854775808"));
  run_with_keys("");
  EXPECT_EQ(text(6, 10, 55), "Files beside the data files that this run could not use");
  EXPECT_EQ(text(7, 10, 36), "were set aside (zkcheck lists them):");
  EXPECT_EQ(text(9, 15, 26), ".VEND.DAT.undo.set-aside-1");
  run_with_keys("\r");
  EXPECT_TRUE(update_menu_shown());
}

// A rewrite whose calls fail from some call on: where it could not put the
// old bytes back it never says that nothing was changed.
TEST_F(SideFilesTest, AFailedRewriteThatMayHaveChangedTheRecordSaysSo) {
  bool told = false;
  for (std::uint64_t first_failing = 1; first_failing < 64 && !told; ++first_failing) {
    write_file("VEND.DAT", kVendors);
    DataFile vend(update::layout::kVendor);
    rewrite_record(vend, 2, padded("MINE", 100), first_failing);
    screen_.type("\r");
    update::show_file_failure(update::failure::not_saved, vend);
    told = vend.may_have_changed();
    EXPECT_EQ(text(14, 20, 46), told ? "The record may have changed: look it up again."
                                     : padded("Nothing in the file was changed.", 46));
  }
  EXPECT_TRUE(told);
}

}  // namespace
