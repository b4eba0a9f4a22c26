// A shop directory shared by several operators with user ids of their own:
// what one operator leaves or puts beside a data file never makes another's
// run write outside the shop, leak a record, or refuse work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "update/change_log.h"
#include "update/data_file.h"
#include "update/support/file_changes.h"
#include "update/support/operators.h"
#include "update/support/record_bytes.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using testing_support::as_operator;
using testing_support::kFirstOperator;
using testing_support::kSecondOperator;
using testing_support::padded;
using testing_support::put_owned;
using testing_support::rewrite_record;
using testing_support::save_parameters;
using testing_support::ShopDirectory;

class SharedShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::can_switch_operators()) GTEST_SKIP() << testing_support::kNeedsRoot;
    testing_support::share_with_the_shop_group(shop_.path().string());
  }

  ShopDirectory shop_;
};

struct stat status_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

std::string read_all(int fd) {
  std::string bytes(4096, '\0');
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// What another operator writes as the undo journal of a file: it names the
// file at `target` and claims that its first bytes were `old_bytes` before a
// rewrite to `new_bytes`.
std::string forged_journal(const std::string& target, const std::string& old_bytes,
                           const std::string& new_bytes) {
  const struct stat info = status_of(target);
  const std::string bytes = old_bytes + new_bytes;
  return "zk-undo " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " 0 " +
         std::to_string(old_bytes.size()) + " " + std::to_string(hash_bytes(bytes)) + "\n" + bytes;
}

std::string create_with_mode(const std::string& name, const std::string& bytes, mode_t permissions) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, permissions);
  if (fd < 0) return "cannot create " + name;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool moded = ::fchmod(fd, permissions) == 0;
  ::close(fd);
  return written && moded ? "planted" : "cannot write " + name;
}

// A journal forged to put "root::0:0:" over the first line of a file. Its
// new bytes differ from the file's only in the first byte, its old bytes
// there agree with the file: the file holds a mixture of the two, which a
// run puts back when it acts on the journal.
TEST_F(SharedShopTest, AForgedJournalNeverWritesOutsideTheShopNorWhereItsOwnerCouldNot) {
  const std::string first_line = "root:x:0:0:root:/root:/bin/bash\n";
  const std::string payload = "root::0:0:";
  const std::string outside =
      (fs::temp_directory_path() / ("zk-victim-" + std::to_string(::getpid()))).string();
  for (const bool through_a_link : {true, false}) {
    SCOPED_TRACE(through_a_link ? "VCTRL.DAT made a link to a file outside the shop"
                                : "the shop's VCTRL.DAT, which the forger may not write");
    const std::string target = through_a_link ? outside : "VCTRL.DAT";
    put_owned(target, first_line, 0, 0644);
    const std::string new_bytes = "X" + first_line.substr(1, payload.size() - 1);
    const std::string journal = forged_journal(target, payload, new_bytes);
    EXPECT_EQ(as_operator(kFirstOperator,
                          [&] {
                            if (through_a_link && ::symlink(outside.c_str(), "VCTRL.DAT") != 0) {
                              return std::string("cannot link");
                            }
                            return create_with_mode(".VCTRL.DAT.undo", journal, 0666);
                          }),
              "planted");

    DataFile vctrl(layout::kVendorControl);
    vctrl.open_input();
    vctrl.close();
    EXPECT_EQ(ShopDirectory::contents(target), first_line);
    EXPECT_EQ(vctrl.take_set_aside(), std::vector<std::string>{".VCTRL.DAT.undo.set-aside-1"});
    EXPECT_EQ(ShopDirectory::contents(".VCTRL.DAT.undo.set-aside-1"), journal);
    for (const char* name : {"VCTRL.DAT", ".VCTRL.DAT.undo.set-aside-1"}) fs::remove(name);
  }
  fs::remove(outside);
}

const std::string kVendors =
    padded("V1", 100) + "\r\n" + padded("V2", 100) + "\r\n" + padded("V3", 100) + "\r\n";
const std::string kVendorsAfter =
    padded("V1", 100) + "\r\n" + padded("MINE", 100) + "\r\n" + padded("V3", 100) + "\r\n";

// Rewrites vendor 2 as "MINE", with every call to the system from the
// `first_failing`-th on failing.
Status rewrite_second_vendor(std::uint64_t first_failing) {
  DataFile vend(layout::kVendor);
  rewrite_record(vend, 2, padded("MINE", 100), first_failing);
  return vend.status();
}

// Another operator, who may not read VEND.DAT, plants its journal, open to
// all, after the run has started. Whatever call of the rewrite fails, no
// byte of a record reaches that file; the planted file is set aside.
TEST_F(SharedShopTest, AJournalPlantedByAnotherOperatorNeverReceivesARecord) {
  constexpr std::uint64_t kNoFailure = std::numeric_limits<std::uint64_t>::max();
  put_owned("VEND.DAT", kVendors, 0, 0600);
  EXPECT_EQ(rewrite_second_vendor(kNoFailure), "00");
  const std::uint64_t calls = FailureInjection::calls();
  ASSERT_GT(calls, 5u);
  for (std::uint64_t first_failing = 1; first_failing <= calls + 1; ++first_failing) {
    SCOPED_TRACE(first_failing);
    put_owned("VEND.DAT", kVendors, 0, 0600);
    for (const char* name : {".VEND.DAT.undo", ".VEND.DAT.undo.set-aside-1"}) fs::remove(name);
    ASSERT_EQ(as_operator(kFirstOperator, [] { return create_with_mode(".VEND.DAT.undo", "", 0666); }),
              "planted");
    const int planted = ::open(".VEND.DAT.undo", O_RDONLY);
    const Status status = rewrite_second_vendor(first_failing);
    EXPECT_EQ(read_all(planted), "");
    struct stat info {};
    EXPECT_EQ(::fstat(planted, &info), 0);
    EXPECT_EQ(info.st_nlink, 1u) << "the planted file is kept";
    ::close(planted);
    if (status == "00") {
      EXPECT_EQ(ShopDirectory::contents("VEND.DAT"), kVendorsAfter);
      EXPECT_TRUE(fs::exists(".VEND.DAT.undo.set-aside-1"));
    }
  }
}

// A run of the first operator killed between creating a side file and
// giving it its mode left it readable and writable by that operator alone.
// The second operator's rewrite or save goes through all the same; the file
// left is set aside and told.
TEST_F(SharedShopTest, ASideFileLeftByAnotherOperatorsKilledRunBlocksNoOne) {
  std::string parameters;
  for (char type = '1'; type <= '7'; ++type) parameters += padded(std::string(1, type), 80) + "\r\n";
  const struct {
    const char* what;
    const char* left;
    std::function<std::string()> run;
    std::string file;
    std::string after;
  } cases[] = {
      {"rewrite in place", ".VEND.DAT.undo",
       [] {
         DataFile vend(layout::kVendor);
         rewrite_record(vend, 2, padded("MINE", 100));
         std::string told = std::string(vend.status().text());
         for (const std::string& name : vend.take_set_aside()) told += " " + name;
         return told;
       },
       "VEND.DAT", kVendorsAfter},
      {"parameter save", ".POSPAR.DAT.new",
       [] {
         DataFile pospar(layout::kParameters);
         save_parameters(pospar, [](char type) { return type + std::string("SAVED"); });
         std::string told = std::string(pospar.status().text());
         for (const std::string& name : pospar.take_set_aside()) told += " " + name;
         return told;
       },
       "POSPAR.DAT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_owned("VEND.DAT", kVendors, kFirstOperator, 0660);
    put_owned("POSPAR.DAT", parameters, kFirstOperator, 0660);
    put_owned(c.left, "left by a killed run", kFirstOperator, 0600);

    EXPECT_EQ(as_operator(kSecondOperator, c.run), std::string("00 ") + c.left + ".set-aside-1");
    if (!c.after.empty()) {
      EXPECT_EQ(ShopDirectory::contents(c.file), c.after);
    } else {
      EXPECT_EQ(ShopDirectory::contents(c.file).substr(0, 7), "1SAVED ");
    }
    EXPECT_EQ(ShopDirectory::contents(std::string(c.left) + ".set-aside-1"), "left by a killed run");
    EXPECT_FALSE(fs::exists(c.left));
    fs::remove(std::string(c.left) + ".set-aside-1");
  }
}

// The first operator's rewrite of vendor 5 is killed inside the record (the
// kernel ends it at a byte beyond its file size limit, which the journal
// stays below): the record is half new, and the journal it left has the mode
// it was made with. The second operator's run takes it over and puts the old
// bytes back.
TEST_F(SharedShopTest, AJournalLeftByAnotherOperatorsKilledRunIsSettledByTheNext) {
  std::string vendors;
  for (const char* name : {"V1", "V2", "V3", "V4", "V5"}) vendors += padded(name, 100) + "\r\n";
  put_owned("VEND.DAT", vendors, kFirstOperator, 0660);
  const std::string killed = as_operator(kFirstOperator, [] {
    std::signal(SIGXFSZ, SIG_DFL);
    set_change_logging(ChangeLogging::off);  // the limit is for the data file's own writes
    const rlimit file_size{4 * 102 + 50, 4 * 102 + 50};
    ::setrlimit(RLIMIT_FSIZE, &file_size);
    DataFile vend(layout::kVendor);
    vend.open_input_output();
    vend.set_relative_record_number(5);
    vend.read_by_number();
    vend.record_area() = std::string(100, 'N');
    vend.rewrite();
    return std::string("finished");
  });
  ASSERT_NE(killed, "finished");
  ASSERT_NE(ShopDirectory::contents("VEND.DAT"), vendors) << "the kill came before the record";
  EXPECT_EQ(status_of(".VEND.DAT.undo").st_mode & 07777, 0660u);

  EXPECT_EQ(as_operator(kSecondOperator,
                        [] {
                          DataFile vend(layout::kVendor);
                          vend.open_input_output();
                          std::string told(vend.status().text());
                          for (const std::string& name : vend.take_set_aside()) told += " " + name;
                          return told;
                        }),
            "00");
  EXPECT_EQ(ShopDirectory::contents("VEND.DAT"), vendors);
  EXPECT_FALSE(fs::exists(".VEND.DAT.undo"));
}

}  // namespace
}  // namespace update
