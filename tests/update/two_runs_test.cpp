// Two runs of the update program on one shop, at the level of the data
// files: two file control records of one file stand for two runs (each has
// its own open file, as two processes do), and forked processes hold locks
// as another program would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framing.h"
#include "update/data_file.h"
#include "update/support/child_process.h"
#include "update/support/record_bytes.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

using testing_support::ChildProcess;
using testing_support::ShopDirectory;

using testing_support::padded;

// Every name in the shop's directory but the change log: no file of a run
// may be left behind.
std::vector<std::string> entries(const ShopDirectory& shop) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(shop.path())) {
    if (entry.path().filename() != disk::kChangeLogName) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One organisation's file of four records, and the way a run finds a record
// in it and writes it back.
struct FileKind {
  std::string what;
  std::string name;
  Organisation organisation;
  std::uint16_t record_length;
  std::vector<std::string> records;  // as they lie on disk, without framing
  // The line rewrite through a new file replaces the whole file, so a
  // record of it read before is refused even when another record changed.
  bool whole_file_replaced = false;

  std::string framed(const std::string& record) const {
    if (organisation == Organisation::record_sequential) return record;
    return record + "\r\n";
  }
  std::string file(const std::vector<std::string>& on_disk) const {
    std::string bytes;
    for (const std::string& record : on_disk) bytes += framed(record);
    return bytes;
  }
  // Opens the file as a run does and reads record `number` (from 1).
  void read(DataFile& file, std::uint32_t number) const {
    if (file.is_open()) file.close();
    file.open_input_output();
    if (organisation == Organisation::relative) {
      file.set_relative_record_number(number);
      file.read_by_number();
    } else {
      for (std::uint32_t i = 0; i < number; ++i) file.read_next();
    }
    ASSERT_EQ(file.status(), "00");
  }
  // A record of the full length, filled with `fill` after a two-byte head.
  std::string record_of(char fill) const { return "01" + std::string(record_length - 2u, fill); }
};

std::vector<FileKind> file_kinds() {
  const auto records = [](std::uint16_t length, std::size_t second_length) {
    std::vector<std::string> result;
    for (char fill : {'a', 'b', 'c', 'd'}) result.push_back("01" + std::string(length - 2u, fill));
    result[1].resize(second_length);
    return result;
  };
  return {
      {"relative", "VEND.DAT", Organisation::relative, 100, records(100, 100)},
      {"record sequential", "STAFF.DAT", Organisation::record_sequential, 140, records(140, 140)},
      {"line in place", "ANALS.DAT", Organisation::line_sequential, 80, records(80, 80)},
      {"line through a new file", "ANALS.DAT", Organisation::line_sequential, 80, records(80, 4), true},
  };
}

// Today's classic: A and B read record 2, A saves, B saves. B must be told,
// and A's change must stay; B's look-up again then saves. A record that B
// read elsewhere in the file goes through.
TEST(TwoRunsTest, ARecordChangedByAnotherRunIsNeverWrittenOver) {
  for (const FileKind& kind : file_kinds()) {
    for (const bool same_record : {true, false}) {
      SCOPED_TRACE(kind.what + (same_record ? ", same record" : ", another record"));
      const ShopDirectory shop;
      ShopDirectory::put(kind.name, kind.file(kind.records));
      DataFile a(kind.name, kind.organisation, kind.record_length);
      DataFile b(kind.name, kind.organisation, kind.record_length);
      const std::uint32_t b_number = same_record ? 2 : 3;
      kind.read(a, 2);
      kind.read(b, b_number);

      a.record_area() = kind.record_of('A');
      a.rewrite();
      EXPECT_EQ(a.status(), "00");
      b.record_area() = kind.record_of('B');
      b.rewrite();
      std::vector<std::string> expected = kind.records;
      expected[1] = kind.record_of('A');
      if (same_record || kind.whole_file_replaced) {
        EXPECT_EQ(b.status(), "94");
        EXPECT_EQ(ShopDirectory::contents(kind.name), kind.file(expected));
        kind.read(b, b_number);  // looked up again
        EXPECT_EQ(b.record_area(), expected[b_number - 1]);
        b.record_area() = kind.record_of('B');
        b.rewrite();
      }
      EXPECT_EQ(b.status(), "00");
      expected[b_number - 1] = kind.record_of('B');
      EXPECT_EQ(ShopDirectory::contents(kind.name), kind.file(expected));
      EXPECT_EQ(entries(shop), std::vector<std::string>{kind.name});
    }
  }
}

std::string parameters(char fill) {
  std::string bytes;
  for (char type = '1'; type <= '7'; ++type) bytes += type + std::string(79, fill) + "\r\n";
  return bytes;
}

// A run's parameter save: what it read was the file at its open for input.
void save_parameters(DataFile& pospar, char fill) {
  pospar.open_output();
  ASSERT_EQ(pospar.status(), "00");
  for (char type = '1'; type <= '7'; ++type) {
    pospar.record_area() = type + std::string(79, fill);
    pospar.write();
  }
  pospar.close();
}

void read_parameters(DataFile& pospar) {
  pospar.open_input();
  while (pospar.status().is_success()) pospar.read_next();
  if (pospar.is_open()) pospar.close();
}

// A save replaces only the file that its run read: one that another run
// changed, created or removed meanwhile is kept. The same bytes saved again
// by the other run are no change.
TEST(TwoRunsTest, AParameterSaveNeverReplacesAFileChangedSinceItWasRead) {
  const struct {
    std::string what;
    bool there_at_first;
    std::function<void()> meanwhile;
    const char* status;
    std::optional<std::string> kept;
  } cases[] = {
      {"changed", true, [] { ShopDirectory::put("POSPAR.DAT", parameters('o')); }, "94", parameters('o')},
      {"saved by another run with the same bytes", true,
       [] {
         DataFile other("POSPAR.DAT", Organisation::line_sequential, 80);
         read_parameters(other);
         save_parameters(other, 'f');
       },
       "00", parameters('a')},
      {"created", false, [] { ShopDirectory::put("POSPAR.DAT", parameters('o')); }, "94", parameters('o')},
      {"removed", true, [] { std::filesystem::remove("POSPAR.DAT"); }, "94", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ShopDirectory shop;
    if (c.there_at_first) ShopDirectory::put("POSPAR.DAT", parameters('f'));
    DataFile a("POSPAR.DAT", Organisation::line_sequential, 80);
    read_parameters(a);
    c.meanwhile();
    save_parameters(a, 'a');
    EXPECT_EQ(a.status(), c.status);
    EXPECT_EQ(std::filesystem::exists("POSPAR.DAT"), c.kept.has_value());
    if (c.kept) {
      EXPECT_EQ(ShopDirectory::contents("POSPAR.DAT"), *c.kept);
    }

    read_parameters(a);  // looked up again
    save_parameters(a, 'b');
    EXPECT_EQ(a.status(), "00");
    save_parameters(a, 'c');  // what a run saved is what it last read
    EXPECT_EQ(a.status(), "00");
    EXPECT_EQ(ShopDirectory::contents("POSPAR.DAT"), parameters('c'));
  }
}

// A run that rewrote a line of the file itself, in place or through a new
// file, and then saves it: the save compares with what this run wrote.
TEST(TwoRunsTest, ASaveAfterThisRunsOwnRewriteOfTheFileGoesThrough) {
  for (const std::size_t first_line_length : {80u, 4u}) {
    SCOPED_TRACE(first_line_length == 80 ? "rewritten in place" : "rewritten through a new file");
    const ShopDirectory shop;
    std::string file = parameters('f');
    file.replace(1, 79, std::string(first_line_length - 1, 'f'));
    ShopDirectory::put("POSPAR.DAT", file);
    DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
    read_parameters(pospar);
    pospar.open_input_output();
    pospar.read_next();
    pospar.record_area() = "1" + std::string(79, 'r');
    pospar.rewrite();
    EXPECT_EQ(pospar.status(), "00");
    pospar.close();
    save_parameters(pospar, 's');
    EXPECT_EQ(pospar.status(), "00");
    EXPECT_EQ(ShopDirectory::contents("POSPAR.DAT"), parameters('s'));
  }
}

constexpr std::size_t kSlot = 102;  // a vendor record and its marker

// Another program locks the bytes of vendor slot 2 as a rewrite does, and
// runs `then` while it holds them.
std::function<void()> lock_slot_two(int& fd) {
  return [&fd] {
    fd = ::open("VEND.DAT", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSlot;
    lock.l_len = kSlot;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) ::_exit(1);
  };
}

class LockedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShopDirectory::put("VEND.DAT", before_);
    vend_.open_input_output();
    vend_.set_relative_record_number(2);
    vend_.read_by_number();
    ASSERT_EQ(vend_.status(), "00");
    vend_.record_area() = padded("MINE", 100);
  }

  const std::string before_ =
      padded("V1", 100) + "\r\n" + padded("V2", 100) + "\r\n" + padded("V3", 100) + "\r\n";
  ShopDirectory shop_;
  DataFile vend_{"VEND.DAT", Organisation::relative, 100};
};

// The rewrite waits for the other program's lock and then compares: the
// change made under that lock is seen, never overwritten.
TEST_F(LockedRecordTest, ARewriteWaitsForTheLockAndThenSeesTheChangeMadeUnderIt) {
  int fd = -1;
  ChildProcess other(
      [&fd] {
        ::usleep(20'000);
        const std::string theirs = padded("THEIRS", 100) + "\r\n";
        if (::pwrite(fd, theirs.data(), theirs.size(), kSlot) != static_cast<ssize_t>(theirs.size()))
          ::_exit(1);
      },
      lock_slot_two(fd));
  vend_.rewrite();
  EXPECT_EQ(vend_.status(), "94");
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(ShopDirectory::contents("VEND.DAT"),
            padded("V1", 100) + "\r\n" + padded("THEIRS", 100) + "\r\n" + padded("V3", 100) + "\r\n");
}

// A program that died holding the lock blocks no one; one that holds it and
// never lets go delays the rewrite only for a while, which then writes
// nothing.
TEST_F(LockedRecordTest, ALockOfADeadProgramBlocksNoOneAndALiveOneOnlyForAWhile) {
  int fd = -1;
  {
    ChildProcess stuck([] { ::pause(); }, lock_slot_two(fd));
    vend_.rewrite();
    EXPECT_EQ(vend_.status(), "93");
    EXPECT_EQ(ShopDirectory::contents("VEND.DAT"), before_);

    stuck.kill_and_wait(SIGKILL);
  }
  vend_.read_by_number();
  vend_.record_area() = padded("MINE", 100);
  vend_.rewrite();
  EXPECT_EQ(vend_.status(), "00");
  EXPECT_EQ(ShopDirectory::contents("VEND.DAT"),
            padded("V1", 100) + "\r\n" + padded("MINE", 100) + "\r\n" + padded("V3", 100) + "\r\n");
}

}  // namespace
}  // namespace update
