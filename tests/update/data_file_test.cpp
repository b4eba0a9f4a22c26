/*
 * Exercises DataFile and DataFiles on real files, one fresh directory per test. It covers three
 * layouts: relative files of fixed slots (a record padded to the record length plus a two-byte
 * marker), record sequential files of bare fixed-length records, and line sequential files of text
 * lines. Each case drives opens, reads, writes, rewrites and closes, then checks the two-character
 * status, the record area, the bytes on disk, and through entries() that no extra file was left.
 * Saves and some line rewrites go through a new file that replaces the old one only on success, so
 * failures are forced by size limits and permissions and the old bytes are expected intact. Cases
 * that need another user, might block, or end in a signal run in in_child_process and hand back a
 * string to compare.
 */
#include "update/data_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "framing.h"
#include "update/support/child_process.h"
#include "update/support/file_changes.h"
#include "update/support/process_limit.h"
#include "update/support/record_bytes.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using testing_support::in_child_process;
using testing_support::ShopDirectory;

using testing_support::FileSizeLimit;
using testing_support::padded;
using testing_support::rewrite_record;

// A filled relative slot is the record padded to the slot length and then CR LF. A slot of length
// 14 takes 16 bytes, so slot n starts at (n-1)*16; with length 100 each slot takes 102 bytes.
std::string record_slot(std::string_view record, std::size_t length) {
  return padded(record, length) + "\r\n";
}
// An empty slot is length '#' bytes, then CR and a NUL byte. The s suffix keeps the NUL, which a
// plain literal would end the string at, so an empty slot is length+2 bytes, the same size as a
// filled one.
std::string empty_slot(std::size_t length) { return std::string(length, '#') + "\r\0"s; }

// Used as both user id and group id, for giving the directory away and for dropping privileges.
constexpr uid_t kUnprivilegedUser = 65534;  // nobody

// Each test runs in a fresh directory of its own, the data files' home.
class DataFileTest : public ::testing::Test {
 protected:
  // Names are bare: the cases also make links, pipes and directories by bare names with system
  // calls and find them listed in directory_, so bare names land there.
  static void put(const std::string& name, const std::string& bytes) { ShopDirectory::put(name, bytes); }
  static std::string contents(const std::string& name) { return ShopDirectory::contents(name); }
  // Everything in the directory but the change log: no new file may be left
  // behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // Lists the directory itself rather than known names, so any leftover new file shows up in the
    // comparison.
    for (const auto& entry : fs::directory_iterator(directory_.path())) {
      if (entry.path().filename() != disk::kChangeLogName) names.push_back(entry.path().filename().string());
    }
    // Sorted so the result compares equal to the sorted name lists the cases expect, whatever
    // order the directory gives.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A rewrite in place keeps the inode, while one through a new file renamed over the old gives a
  // new inode; the line rewrite cases compare the two. A failed stat is recorded as a failure and
  // gives the zeroed st_ino.
  static ino_t inode_of(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat(name.c_str(), &info), 0);
    return info.st_ino;
  }
  // Masks with 07777 to keep the permission bits and the setuid, setgid and sticky bits, dropping
  // the file type bits.
  static mode_t permissions_of(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat(name.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  // lstat reports a link itself rather than what it leads to. This lets a case check that a link,
  // pipe or directory under a data file's name is the same object after the operation.
  static struct stat link_status_of(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::lstat(name.c_str(), &info), 0);
    return info;
  }
  // Root may write any file: a test of the permission checks runs its body in
  // a child process as an unprivileged user, to whom the directory is given.
  std::string as_unprivileged_user(const std::function<std::string()>& body) const {
    // Only root hands the directory over. A run that is not root already is subject to the
    // permission checks and keeps its own user. A failure comes back as a string, so it shows as a
    // status mismatch in the caller.
    if (::geteuid() == 0 && ::chown(directory_.path().c_str(), kUnprivilegedUser, kUnprivilegedUser) != 0) {
      return "cannot give the directory away";
    }
    // The body's string comes back to the caller. A child killed by a signal reports "killed by"
    // and the signal's text instead, as the kill case expects.
    return in_child_process([&] {
      // Supplementary groups are cleared first, then the group, then the user. Once setuid gives
      // up root, the process could no longer change its groups, so this order is required.
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedUser) != 0 ||
                               ::setuid(kUnprivilegedUser) != 0)) {
        return std::string("cannot drop privileges");
      }
      return body();
    });
  }

  // Fresh for each test, so files, links and pipes left by one test never reach another.
  ShopDirectory directory_;
};

// ---------------------------------------------------------------- relative

// VENKEY.DAT, record length 14: a record, an empty slot, a record, and a
// slot cut off after 5 bytes.
std::string key_file_fixture() {
  // Bytes on disk: 16 + 16 + 16 + 5 = 53. Slot 4 starts at byte 48 but holds only 5 of its 16
  // bytes.
  return record_slot("00000001000007", 14) + empty_slot(14) + record_slot("00000003000009", 14) + "00000";
}

TEST_F(DataFileTest, ReadByNumberFindsRecordsOnlyInFilledCompleteSlots) {
  put("VENKEY.DAT", key_file_fixture());
  DataFiles files;
  DataFile& keys = files.venkey;
  keys.open_input_output();
  ASSERT_EQ(keys.status(), "00");

  // record_after is the area after the read. A failed read leaves it as the last good read set it,
  // so the expectation carries forward from row to row.
  struct Case {
    std::uint32_t number;
    std::string status;
    std::string record_after;
  };
  const std::string first = "00000001000007";
  const std::string third = "00000003000009";
  // Number 4000000000 fits in uint32_t, but its slot offset (4000000000-1)*16 = 63999999984 is
  // past any 32-bit range, and it must still give "23" like any number past the end.
  const std::vector<Case> cases = {
      {1, "00", first},
      {0, "23", first},  // no record 0; the area keeps what the last good read put there
      {2, "23", first},  // empty slot
      {3, "00", third},
      {4, "23", third},  // cut-off slot
      {5, "23", third},  // beyond the end
      {4000000000u, "23", third},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The number stays set after the read. Other cases rely on this when they read and rewrite
    // without setting it again.
    keys.set_relative_record_number(c.number);
    keys.read_by_number();
    EXPECT_EQ(keys.status(), c.status);
    // For a relative file status_copy follows status on every read, good or failed.
    EXPECT_EQ(keys.status_copy(), c.status);
    EXPECT_EQ(keys.record_area(), c.record_after);
  }
}

TEST_F(DataFileTest, SlotWithAnUnknownMarkerIsADamagedFileNotARecord) {
  // The marker is LF then CR, neither CR LF nor CR NUL. The expected "30" shows an unknown marker
  // is treated as damage, not as an empty slot or a record.
  put("VENKEY.DAT", padded("00000001000007", 14) + "\n\r");
  // Built directly from name, organisation and record length rather than taken from DataFiles.
  DataFile keys("VENKEY.DAT", Organisation::relative, 14);
  keys.open_input();
  keys.set_relative_record_number(1);
  keys.read_by_number();
  EXPECT_EQ(keys.status(), "30");
}

TEST_F(DataFileTest, RelativeRewriteReplacesExactlyItsSlot) {
  const std::string before =
      record_slot("V1", 100) + empty_slot(100) + record_slot("V3", 100) + record_slot("V4", 100);
  put("VEND.DAT", before);
  DataFiles files;
  DataFile& vend = files.vend;
  vend.open_input_output();
  vend.set_relative_record_number(3);
  vend.read_by_number();
  ASSERT_EQ(vend.status(), "00");

  // Only the first 8 bytes of the area read from slot 3 change. The expected bytes therefore
  // differ from before only at offsets 204 to 211; slots 1, 2 and 4 and the CR LF after slot 3
  // stay as they were.
  vend.record_area().replace(0, 8, "CHANGED!");
  vend.rewrite();

  EXPECT_EQ(vend.status(), "00");
  EXPECT_EQ(vend.status_copy(), "00");
  std::string expected = before;
  expected.replace(2 * 102, 8, "CHANGED!");
  EXPECT_EQ(contents("VEND.DAT"), expected);
}

TEST_F(DataFileTest, RelativeRewriteWithoutAGoodReadOfThatRecordIsRefusedAndWritesNothing) {
  const std::string before = record_slot("V1", 100) + empty_slot(100) + record_slot("V3", 100);
  // A rewrite is allowed only when the latest read by number succeeded and was for the same
  // number, and only once per such read. Each row breaks one of these conditions.
  struct Case {
    std::string what;
    std::vector<std::uint32_t> reads;  // read by number, in this order
    std::uint32_t rewrite_number;
    bool rewrite_twice;
  };
  const std::vector<Case> cases = {
      {"no read at all", {}, 1, false},
      {"read another record", {1}, 3, false},
      {"read of an empty slot failed", {2}, 2, false},
      {"good read followed by a failed one", {3, 2}, 3, false},
      {"good read followed by one beyond the end", {1, 9}, 1, false},
      {"second rewrite after one read", {3}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is put back before each row because the twice row changes it.
    put("VEND.DAT", before);
    DataFile vend("VEND.DAT", Organisation::relative, 100);
    vend.open_input_output();
    for (std::uint32_t number : c.reads) {
      vend.set_relative_record_number(number);
      vend.read_by_number();
    }
    vend.set_relative_record_number(c.rewrite_number);
    vend.record_area() = padded("INTRUDER", 100);
    // In the twice row the first rewrite is allowed: it follows a good read of slot 3 and writes
    // INTRUDER there. Only the second rewrite is refused.
    if (c.rewrite_twice) vend.rewrite();
    vend.record_area() = padded("INTRUDER", 100);
    vend.rewrite();
    EXPECT_EQ(vend.status(), "43");
    EXPECT_EQ(vend.status_copy(), "43");
    EXPECT_EQ(contents("VEND.DAT"),
              c.rewrite_twice ? before.substr(0, 204) + record_slot("INTRUDER", 100) : before);
  }
}

TEST_F(DataFileTest, RewriteOfARecordAreaOfAnotherSizeKeepsTheSlotSize) {
  const std::string before = record_slot("K1", 14) + record_slot("K2", 14);
  put("VENKEY.DAT", before);
  DataFile keys("VENKEY.DAT", Organisation::relative, 14);
  keys.open_input_output();
  keys.set_relative_record_number(1);
  keys.read_by_number();
  // A 5-byte area is written padded to 14, and at 216 a 30-byte area is cut to 14. Either way the
  // slot keeps its 16 bytes and slot 2 stays untouched.
  keys.record_area() = "SHORT";
  keys.rewrite();
  EXPECT_EQ(keys.status(), "00");
  EXPECT_EQ(contents("VENKEY.DAT"), record_slot("SHORT", 14) + record_slot("K2", 14));

  // The number is still 1, so this re-read is a fresh good read and allows another rewrite.
  keys.read_by_number();
  keys.record_area() = std::string(30, 'L');
  keys.rewrite();
  EXPECT_EQ(contents("VENKEY.DAT"), record_slot(std::string(14, 'L'), 14) + record_slot("K2", 14));
}

// ------------------------------------------------------- wrong use, opening

TEST_F(DataFileTest, OperationsOnAFileInTheWrongModeFailWithoutTouchingIt) {
  const std::string vend_bytes = record_slot("V1", 100);
  // One 80-byte line with CR LF, for the line sequential parameter file.
  const std::string pospar_bytes = padded("1", 80) + "\r\n";
  struct Case {
    std::string what;
    std::string name;
    OpenMode mode;
    // Pointer to the member under test, called through file.*c.operation.
    void (DataFile::*operation)();
    std::string status;
  };
  // Expected statuses: "47" for a read on a file not open for input, "48" for a write on a file
  // not open for output, "49" for a rewrite on a file not open for input-output, and "90" for an
  // operation of the other organisation.
  const std::vector<Case> cases = {
      {"read by number, closed", "VEND.DAT", OpenMode::closed, &DataFile::read_by_number, "47"},
      {"read next, closed", "POSPAR.DAT", OpenMode::closed, &DataFile::read_next, "47"},
      {"read next, open for output", "POSPAR.DAT", OpenMode::output, &DataFile::read_next, "47"},
      {"write, closed", "POSPAR.DAT", OpenMode::closed, &DataFile::write, "48"},
      {"write, open for input", "POSPAR.DAT", OpenMode::input, &DataFile::write, "48"},
      {"write, open for input-output", "VEND.DAT", OpenMode::input_output, &DataFile::write, "48"},
      {"rewrite, closed", "VEND.DAT", OpenMode::closed, &DataFile::rewrite, "49"},
      {"rewrite, open for input", "VEND.DAT", OpenMode::input, &DataFile::rewrite, "49"},
      {"rewrite, open for output", "POSPAR.DAT", OpenMode::output, &DataFile::rewrite, "49"},
      {"read next of a relative file", "VEND.DAT", OpenMode::input, &DataFile::read_next, "90"},
      {"read by number of a sequential file", "POSPAR.DAT", OpenMode::input, &DataFile::read_by_number, "90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are put back every row so each row starts from the same bytes.
    put("VEND.DAT", vend_bytes);
    put("POSPAR.DAT", pospar_bytes);
    {
      DataFiles files;
      DataFile& file = c.name == "VEND.DAT" ? files.vend : files.pospar;
      if (c.mode == OpenMode::input) file.open_input();
      if (c.mode == OpenMode::output) file.open_output();
      if (c.mode == OpenMode::input_output) file.open_input_output();
      if (c.mode == OpenMode::input || c.mode == OpenMode::input_output) {
        // A good read first, so that only the mode can stop the operation.
        file.set_relative_record_number(1);
        (file.organisation() == Organisation::relative) ? file.read_by_number() : file.read_next();
        ASSERT_EQ(file.status(), "00");
      }
      file.set_relative_record_number(1);
      // The area is sized to each file's record length, so a refused operation cannot be put down
      // to a wrong size.
      file.record_area() = padded("INTRUDER", file.record_length());
      (file.*c.operation)();
      EXPECT_EQ(file.status(), c.status);
      // The line sequential cases expect status_copy to stay blank, so it is compared only for the
      // relative file.
      if (file.organisation() == Organisation::relative) {
        EXPECT_EQ(file.status_copy(), c.status);
      }
    }
    EXPECT_EQ(contents("VEND.DAT"), vend_bytes);
    EXPECT_EQ(contents("POSPAR.DAT"), pospar_bytes);
  }
}

TEST_F(DataFileTest, OpeningAndClosingReportMisuseAndMissingFiles) {
  // One 140-byte record, the record sequential record length.
  put("STAFF.DAT", std::string(140, 'S'));
  // ANALS.DAT becomes a link to a device, for the check that only plain files open.
  ASSERT_EQ(::symlink("/dev/full", "ANALS.DAT"), 0);
  DataFiles files;

  // VEND.DAT is missing: the open reports "35" and leaves the file closed, so the read after it
  // reports "47" as for any closed file.
  files.vend.open_input_output();
  EXPECT_EQ(files.vend.status(), "35");
  EXPECT_EQ(files.vend.status_copy(), "35");
  EXPECT_FALSE(files.vend.is_open());
  files.vend.set_relative_record_number(1);
  files.vend.read_by_number();
  EXPECT_EQ(files.vend.status(), "47");

  files.ictrl.open_input();
  EXPECT_EQ(files.ictrl.status(), "35");

  files.staff.open_input_output();
  EXPECT_EQ(files.staff.status(), "00");
  // Opening an already open file reports "41" and keeps the mode it had. A second close reports
  // "42". After a close the file opens again with "00".
  files.staff.open_input();
  EXPECT_EQ(files.staff.status(), "41");
  EXPECT_EQ(files.staff.open_mode(), OpenMode::input_output);
  files.staff.close();
  EXPECT_EQ(files.staff.status(), "00");
  files.staff.close();
  EXPECT_EQ(files.staff.status(), "42");
  files.staff.open_input();  // a closed file may be opened again
  EXPECT_EQ(files.staff.status(), "00");

  // Only plain files are data files: a device could feed a read without end.
  files.anals.open_input_output();
  // Checked as a class of status rather than one code.
  EXPECT_TRUE(files.anals.status().is_permanent_error());
  EXPECT_FALSE(files.anals.is_open());
}

// A pipe in place of a data file: opening it must neither wait for a writer
// (or reader) nor take it, whatever the mode.
TEST_F(DataFileTest, APipeInPlaceOfADataFileIsRefusedWithoutWaiting) {
  // Each name becomes a named pipe. Pipes block an open until the other end appears, which is why
  // the opens run in a child process.
  for (const char* name : {"VCTRL.DAT", "ANALS.DAT", "POSPAR.DAT"}) ASSERT_EQ(::mkfifo(name, 0644), 0);
  // Each open adds its status and whether the file is open, so one string checks all three. Each
  // pipe is expected to be refused with "30" and left closed.
  const std::string statuses = in_child_process([] {
    DataFiles files;
    std::string seen;
    files.vctrl.open_input();
    seen += std::string(files.vctrl.status().text()) + (files.vctrl.is_open() ? "open " : "closed ");
    files.anals.open_input_output();
    seen += std::string(files.anals.status().text()) + (files.anals.is_open() ? "open " : "closed ");
    files.pospar.open_input();
    seen += std::string(files.pospar.status().text()) + (files.pospar.is_open() ? "open" : "closed");
    return seen;
  });
  EXPECT_EQ(statuses, "30closed 30closed 30closed");
}

// Only the save's own close after its last record may put the new file in
// place. A stop part way (a fatal error, the end of the program) closes
// everything with close_all(), or the file goes away still open.
TEST_F(DataFileTest, CloseAllAndTheDestructorDropAnUnfinishedSave) {
  const std::string old_parameters = padded("1OLD", 80) + "\r\n";
  put("POSPAR.DAT", old_parameters);
  put("VEND.DAT", record_slot("V1", 100));
  put("STAFF.DAT", std::string(140, 'S'));
  DataFiles files;
  files.vend.open_input_output();
  files.staff.open_input();
  // The write goes to a new file. The old POSPAR.DAT stays as it is until a successful close.
  files.pospar.open_output();
  files.pospar.record_area() = padded("1NEW", 80);
  files.pospar.write();

  // close_all closes each open file. The unfinished output is dropped: the old parameters stay and
  // no new file remains, as the entries check shows.
  files.close_all();

  for (const DataFile* file : {&files.vend, &files.staff, &files.pospar, &files.anals}) {
    EXPECT_FALSE(file->is_open()) << file->name();
  }
  EXPECT_EQ(files.vend.status(), "00");
  // A file never opened keeps "00": close_all does not report a close of a closed file.
  EXPECT_EQ(files.anals.status(), "00");  // never opened: left alone
  EXPECT_EQ(contents("POSPAR.DAT"), old_parameters);
  EXPECT_EQ(entries(), (std::vector<std::string>{"POSPAR.DAT", "STAFF.DAT", "VEND.DAT"}));

  {
    DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
    pospar.open_output();
    pospar.record_area() = padded("1NEW", 80);
    pospar.write();
  }
  EXPECT_EQ(contents("POSPAR.DAT"), old_parameters);
  EXPECT_EQ(entries(), (std::vector<std::string>{"POSPAR.DAT", "STAFF.DAT", "VEND.DAT"}));
}

// ------------------------------------------------------- record sequential

TEST_F(DataFileTest, RecordSequentialReadsWholeRecordsAndRewritesTheOneLastRead) {
  // Three 140-byte records with nothing between them, then a single 0x1a byte at the end of the
  // file.
  const std::string one = padded("001ANN", 140), two = padded("002BOB", 140), three = padded("003CY", 140);
  put("STAFF.DAT", one + two + three + "\x1a");
  DataFiles files;
  DataFile& staff = files.staff;
  staff.open_input_output();
  staff.read_next();
  staff.read_next();
  ASSERT_EQ(staff.status(), "00");
  ASSERT_EQ(staff.record_area(), two);

  // Bytes 3 to 8 become ROBERT, so "002BOB" and its padding read "002ROBERT" padded to 140. The
  // rewrite puts those 140 bytes back at offset 140.
  staff.record_area().replace(3, 6, "ROBERT");
  staff.rewrite();
  EXPECT_EQ(staff.status(), "00");
  EXPECT_EQ(contents("STAFF.DAT"), one + padded("002ROBERT", 140) + three + "\x1a");

  staff.read_next();
  EXPECT_EQ(staff.status(), "00");
  EXPECT_EQ(staff.record_area(), three);
  staff.read_next();  // the lone end-of-file byte is no record
  EXPECT_EQ(staff.status(), "10");
  // A read that meets the end reports "10" and leaves the area as the last good read set it.
  EXPECT_EQ(staff.record_area(), three);

  staff.record_area() = padded("003INTRUDER", 140);
  // The attempt is refused with "43" and the bytes on disk stay exactly as they were after the
  // first rewrite.
  staff.rewrite();  // the last read failed: nothing to rewrite
  EXPECT_EQ(staff.status(), "43");
  EXPECT_EQ(contents("STAFF.DAT"), one + padded("002ROBERT", 140) + three + "\x1a");
}

// --------------------------------------------------------- line sequential

TEST_F(DataFileTest, LineSequentialReadsEachLineIntoABlankPaddedRecord) {
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<std::string> records;  // as read, before the end of file
  };
  // Record length 12. Short lines are blank padded and longer ones cut, with the rest of the line
  // skipped. A bare LF ends a line, but a CR not followed by LF stays in the record. 0x1a is
  // dropped only as the last byte of the file. The split literal keeps \x1a from taking the B into
  // its hex escape.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"CR LF lines", "000001000010\r\n0001\r\n", {"000001000010", "0001        "}},
      {"empty line reads as blanks", "\r\nA\r\n", {"            ", "A           "}},
      {"bare line feed", "A\nB\r\n", {"A           ", "B           "}},
      {"last line without ending", "A\r\nLAST", {"A           ", "LAST        "}},
      {"lone DOS end-of-file byte at the end", "A\r\n\x1a", {"A           "}},
      {"DOS end-of-file byte inside a line is kept",
       "\x1a"
       "B\r\n",
       {"\x1a"
        "B          "}},
      {"longer line: the rest is skipped", "0123456789ABCDEF\r\nNEXT\r\n", {"0123456789AB", "NEXT        "}},
      {"control bytes kept as they are", "A\tB\rC\x01\r\n", {"A\tB\rC\x01      "}},
      {"line longer than a read buffer",
       std::string(1500, 'x') + "\r\nNEXT",
       {std::string(12, 'x'), "NEXT        "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("VCTRL.DAT", c.bytes);
    // A new DataFile for each row, reading the bytes that row just put.
    DataFile control("VCTRL.DAT", Organisation::line_sequential, 12);
    control.open_input();
    for (const std::string& expected : c.records) {
      control.read_next();
      EXPECT_EQ(control.status(), "00");
      EXPECT_EQ(control.record_area(), expected);
    }
    // Saved before the read that meets the end, to show that read leaves the area unchanged.
    const std::string last_area = control.record_area();
    control.read_next();
    EXPECT_EQ(control.status(), "10");
    EXPECT_EQ(control.record_area(), last_area);
    // A line sequential file keeps status_copy blank even after an end-of-file read.
    EXPECT_EQ(control.status_copy(), "  ");
  }
}

// A read looks for the end of the line. A file without one (here a huge,
// sparse one) must not keep it scanning for minutes: a line longer than any
// that the suite writes is a damaged file.
TEST_F(DataFileTest, LineLongerThanTheLongestReadableIsADamagedFile) {
  // A line of exactly kLongestLine bytes is still read: cut to 12, status "00", and the next line
  // follows it. Only a longer line counts as damage.
  put("VCTRL.DAT", std::string(kLongestLine, 'x') + "\r\nNEXT\r\n");
  DataFile control("VCTRL.DAT", Organisation::line_sequential, 12);
  control.open_input();
  control.read_next();
  EXPECT_EQ(control.status(), "00");
  EXPECT_EQ(control.record_area(), std::string(12, 'x'));
  control.read_next();
  EXPECT_EQ(control.record_area(), "NEXT        ");

  put("ICTRL.DAT", "");
  // 64 << 30 = 68719476736 bytes of a sparse file of zero bytes with no line ending anywhere. The
  // reads run in a child process.
  fs::resize_file("ICTRL.DAT", std::uintmax_t{64} << 30);
  const std::string statuses = in_child_process([] {
    DataFile damaged("ICTRL.DAT", Organisation::line_sequential, 12);
    damaged.open_input();
    damaged.read_next();
    std::string seen(damaged.status().text());
    damaged.read_next();
    // Both reads report "30", and the area keeps the 12 blanks it held after the open, so the
    // expected string is "30 30 " plus 12 blanks.
    return seen + " " + std::string(damaged.status().text()) + " " + damaged.record_area();
  });
  EXPECT_EQ(statuses, "30 30             ");
}

std::string analysis_line(std::string_view year, char fill) {
  // "01", a two-character year and 76 fill bytes make 80 bytes, the analysis record length.
  return "01" + std::string(year) + std::string(76, fill);
}

TEST_F(DataFileTest, LineRewriteKeepsNeighboursAndAnyTailBeyondTheRecord) {
  const std::string new_record = padded("0195NEWVALUE", 80);
  struct Case {
    std::string what;
    std::string old_line;
    std::string ending;  // of the line being rewritten
    std::string new_line;
    bool same_file;  // rewritten in place rather than through a new file
  };
  // An old line at least 80 bytes long is rewritten in place, the inode stays, and any bytes past
  // the record are kept. A shorter line, or a last line without an ending, goes through a new file
  // renamed over the old one. That file gets a new inode but the same 0640 permissions and the
  // same line ending.
  const std::vector<Case> cases = {
      {"same length", analysis_line("95", 'b'), "\r\n", new_record, true},
      {"longer line keeps its tail", analysis_line("95", 'b') + "TAIL", "\r\n", new_record + "TAIL", true},
      {"shorter line grows", "0195", "\r\n", new_record, false},
      {"empty line grows", "", "\n", new_record, false},
      {"last line without ending", "0195", "", new_record, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = analysis_line("94", 'a') + "\r\n";
    // Without an ending the rewritten line is the last one, so the third line is left out.
    const std::string third = c.ending.empty() ? "" : analysis_line("96", 'c') + "\r\n";
    put("ANALS.DAT", first + c.old_line + c.ending + third);
    // Set to a mode no default would give, so the permissions check shows whether the mode was
    // carried over.
    ASSERT_EQ(::chmod("ANALS.DAT", 0640), 0);
    const ino_t inode = inode_of("ANALS.DAT");

    DataFile analysis("ANALS.DAT", Organisation::line_sequential, 80);
    analysis.open_input_output();
    analysis.read_next();
    analysis.read_next();
    ASSERT_EQ(analysis.status(), "00");
    analysis.record_area() = new_record;
    analysis.rewrite();

    EXPECT_EQ(analysis.status(), "00");
    EXPECT_EQ(contents("ANALS.DAT"), first + c.new_line + c.ending + third);
    EXPECT_EQ(inode_of("ANALS.DAT") == inode, c.same_file);
    EXPECT_EQ(permissions_of("ANALS.DAT"), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"ANALS.DAT"});

    // Reading goes on after the rewritten line, in the file now in place.
    analysis.read_next();
    if (third.empty()) {
      EXPECT_EQ(analysis.status(), "10");
      // With no third line the next read meets the end.
      continue;
    }
    ASSERT_EQ(analysis.status(), "00");
    EXPECT_EQ(analysis.record_area(), analysis_line("96", 'c'));
    // After a rewrite through a new file, reading continues in the file now in place, and a second
    // rewrite must land in that file.
    analysis.record_area().replace(4, 9, "000000123");
    analysis.rewrite();
    EXPECT_EQ(analysis.status(), "00");
    analysis.close();
    std::string changed_third = analysis_line("96", 'c');
    changed_third.replace(4, 9, "000000123");
    EXPECT_EQ(contents("ANALS.DAT"), first + c.new_line + c.ending + changed_third + "\r\n");
  }
}

// ------------------------------------------------ output of the parameters

std::string parameter_file(char fill) {
  std::string bytes;
  // Seven lines, type '1' to '7' followed by 79 fill bytes and CR LF: 7 * 82 = 574 bytes.
  for (char type = '1'; type <= '7'; ++type) bytes += type + std::string(79, fill) + "\r\n";
  return bytes;
}

// Each area is 41 bytes and is written padded to 80. ASSERT_EQ in a void helper returns only from
// the helper, so the caller goes on.
void write_parameters(DataFile& pospar, char fill) {
  for (char type = '1'; type <= '7'; ++type) {
    pospar.record_area() = type + std::string(40, fill);  // short: written padded to 80
    pospar.write();
    ASSERT_EQ(pospar.status(), "00");
  }
}

TEST_F(DataFileTest, ParameterFileIsReplacedOnlyWhenTheOutputIsClosed) {
  put("POSPAR.DAT", parameter_file('o'));
  // A mode no default would give, checked on the new file after the close.
  ASSERT_EQ(::chmod("POSPAR.DAT", 0604), 0);
  std::string written;
  // What the seven writes must leave on disk: each 41-byte area padded to 80, then CR LF.
  for (char type = '1'; type <= '7'; ++type) written += padded(type + std::string(40, 'n'), 80) + "\r\n";

  DataFiles files;
  // A read and a close come first, to show a file once open for input opens for output.
  files.pospar.open_input();
  files.pospar.read_next();
  files.pospar.close();
  files.pospar.open_output();
  ASSERT_EQ(files.pospar.status(), "00");
  write_parameters(files.pospar, 'n');
  // A stop here, before the close, finds the old file whole.
  EXPECT_EQ(contents("POSPAR.DAT"), parameter_file('o'));

  files.pospar.close();
  EXPECT_EQ(files.pospar.status(), "00");
  EXPECT_EQ(contents("POSPAR.DAT"), written);
  // The new file takes the old file's permissions.
  EXPECT_EQ(permissions_of("POSPAR.DAT"), 0604u);
  EXPECT_EQ(entries(), std::vector<std::string>{"POSPAR.DAT"});

  // A second visit in the same run reads what the save wrote.
  files.pospar.open_input();
  files.pospar.read_next();
  EXPECT_EQ(files.pospar.record_area(), padded("1" + std::string(40, 'n'), 80));
}

TEST_F(DataFileTest, ParameterFileIsCreatedWhenMissing) {
  // With umask 022 the new file comes out 0644; the umask is put back afterwards.
  const mode_t mask = ::umask(022);
  DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
  pospar.open_output();
  write_parameters(pospar, 'n');
  pospar.close();
  ::umask(mask);
  EXPECT_EQ(pospar.status(), "00");
  // 7 * 82 = 574: seven 80-byte records, each with CR LF.
  EXPECT_EQ(contents("POSPAR.DAT").size(), 7u * 82u);
  EXPECT_EQ(permissions_of("POSPAR.DAT"), 0644u);
}

// A line ending inside a record would make two lines of one record on disk.
TEST_F(DataFileTest, LineSequentialRecordWithALineEndingIsRefused) {
  const std::string analysis_bytes = analysis_line("94", 'a') + "\r\n" + analysis_line("95", 'b') + "\r\n";
  for (const char ending : {'\n', '\r'}) {
    SCOPED_TRACE(static_cast<int>(ending));
    put("ANALS.DAT", analysis_bytes);
    put("POSPAR.DAT", parameter_file('o'));
    std::string split = analysis_line("95", 'n');
    // Byte 40 becomes LF or CR, which would split the record into two lines on disk.
    split[40] = ending;

    DataFile analysis("ANALS.DAT", Organisation::line_sequential, 80);
    analysis.open_input_output();
    analysis.read_next();
    analysis.read_next();
    analysis.record_area() = split;
    // The rewrite is refused with "44" and no byte of the file changes.
    analysis.rewrite();
    EXPECT_EQ(analysis.status(), "44");
    EXPECT_EQ(contents("ANALS.DAT"), analysis_bytes);

    // The save leaves out the refused record, so it must not be put in place.
    DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
    pospar.open_output();
    for (char type = '1'; type <= '7'; ++type) {
      pospar.record_area() = padded(std::string(1, type), 80);
      // Only the third record carries the line ending byte. Its write reports "44" while the rest
      // report "00", and the close then reports "44" and keeps the old file.
      if (type == '3') pospar.record_area()[40] = ending;
      pospar.write();
      EXPECT_EQ(pospar.status(), type == '3' ? "44" : "00");
    }
    pospar.close();
    EXPECT_EQ(pospar.status(), "44");
    EXPECT_EQ(contents("POSPAR.DAT"), parameter_file('o'));
    EXPECT_EQ(entries(), (std::vector<std::string>{"ANALS.DAT", "POSPAR.DAT"}));
  }
}

// The rename that puts the new file in place needs only the directory to be
// writable: the open must ask for the file itself.
TEST_F(DataFileTest, ReadOnlyParameterFileIsNotReplaced) {
  // As the unprivileged user both files are made read-only while the directory stays writable.
  // Opening for output and opening for input-output are each expected to report "37". The writes
  // and close_all after the refused open leave the old file and no new one.
  const std::string statuses = as_unprivileged_user([] {
    put("POSPAR.DAT", parameter_file('o'));
    put("ANALS.DAT", analysis_line("94", 'a') + "\r\n");
    ::chmod("POSPAR.DAT", 0444);
    ::chmod("ANALS.DAT", 0444);
    DataFiles files;
    files.pospar.open_output();
    std::string seen(files.pospar.status().text());
    for (char type = '1'; type <= '7'; ++type) {
      files.pospar.record_area() = padded(std::string(1, type), 80);
      files.pospar.write();
    }
    files.close_all();
    files.anals.open_input_output();  // as a rewrite in place would be refused
    return seen + " " + std::string(files.anals.status().text());
  });
  EXPECT_EQ(statuses, "37 37");
  EXPECT_EQ(contents("POSPAR.DAT"), parameter_file('o'));
  EXPECT_EQ(entries(), (std::vector<std::string>{"ANALS.DAT", "POSPAR.DAT"}));
}

// Replacing a link, a device or a pipe by a plain file would cut the link or
// take the device's permissions; as for input, only plain files are data files.
TEST_F(DataFileTest, OutputRefusesANameThatIsNotAPlainFile) {
  // The target for the first link, checked afterwards to be unchanged.
  put("ELSEWHERE.DAT", parameter_file('o'));
  struct Case {
    std::string what;
    // Each maker returns the system call's result, 0 on success.
    std::function<int()> make;
  };
  const std::vector<Case> cases = {
      {"link to a plain file", [] { return ::symlink("ELSEWHERE.DAT", "POSPAR.DAT"); }},
      {"link to a device", [] { return ::symlink("/dev/zero", "POSPAR.DAT"); }},
      {"dangling link", [] { return ::symlink("NOWHERE.DAT", "POSPAR.DAT"); }},
      {"pipe", [] { return ::mkfifo("POSPAR.DAT", 0666); }},
      {"directory", [] { return ::mkdir("POSPAR.DAT", 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.make(), 0);
    // Taken with lstat before and after. Equal mode and inode show the name is still the same
    // link, pipe or directory.
    const struct stat before = link_status_of("POSPAR.DAT");
    {
      DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
      pospar.open_output();
      EXPECT_EQ(pospar.status(), "30");
      EXPECT_FALSE(pospar.is_open());
      pospar.record_area() = padded("1", 80);
      // A write and a close after the refused open must not create anything either.
      pospar.write();
      pospar.close();
    }
    const struct stat after = link_status_of("POSPAR.DAT");
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(contents("ELSEWHERE.DAT"), parameter_file('o'));
    EXPECT_EQ(entries(), (std::vector<std::string>{"ELSEWHERE.DAT", "POSPAR.DAT"}));
    // Removes the link, pipe or empty directory so the next row can make the name again.
    fs::remove("POSPAR.DAT");
  }
}

TEST_F(DataFileTest, NewFileKeepsTheOwnerAndGroupOfTheOldOne) {
  // Only root can give files to another user, so the case is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  put("POSPAR.DAT", parameter_file('o'));
  put("ANALS.DAT", analysis_line("94", 'a') + "\r\n0195\r\n");
  for (const char* name : {"POSPAR.DAT", "ANALS.DAT"}) {
    // Both files get user and group 65534 and mode 0640. The save and the line rewrite through a
    // new file must carry all three over to the files they put in place.
    ASSERT_EQ(::chown(name, kUnprivilegedUser, kUnprivilegedUser), 0);
    ASSERT_EQ(::chmod(name, 0640), 0);
  }
  DataFiles files;
  files.pospar.open_output();
  write_parameters(files.pospar, 'n');
  files.pospar.close();
  ASSERT_EQ(files.pospar.status(), "00");
  files.anals.open_input_output();
  files.anals.read_next();
  files.anals.read_next();
  files.anals.record_area() = padded("0195NEW", 80);
  files.anals.rewrite();  // a longer line: through a new file
  ASSERT_EQ(files.anals.status(), "00");

  for (const char* name : {"POSPAR.DAT", "ANALS.DAT"}) {
    SCOPED_TRACE(name);
    const struct stat info = link_status_of(name);
    EXPECT_EQ(info.st_uid, kUnprivilegedUser);
    EXPECT_EQ(info.st_gid, kUnprivilegedUser);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
}

// ------------------------------------------------------------ disk failure

TEST_F(DataFileTest, FailedWriteOfTheParameterFileKeepsTheOldOne) {
  put("POSPAR.DAT", parameter_file('o'));
  DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
  pospar.open_output();
  std::vector<Status> statuses;
  {
    // 82-byte lines: two fit in 164 bytes, but the third would end at 246, past the 200 limit. So
    // statuses[1] is "00" and statuses[2] is an error.
    const FileSizeLimit full_disk(200);  // room for two records and a part of the third
    for (char type = '1'; type <= '7'; ++type) {
      pospar.record_area() = padded(std::string(1, type), 80);
      pospar.write();
      statuses.push_back(pospar.status());
    }
  }
  EXPECT_EQ(statuses[1], "00");
  EXPECT_TRUE(statuses[2].is_permanent_error());
  // The close after the failed write also reports an error and leaves the file closed, the old
  // bytes in place and no new file behind.
  pospar.close();
  EXPECT_TRUE(pospar.status().is_permanent_error());
  EXPECT_FALSE(pospar.is_open());
  EXPECT_EQ(contents("POSPAR.DAT"), parameter_file('o'));
  EXPECT_EQ(entries(), std::vector<std::string>{"POSPAR.DAT"});
}

// A size limit that cuts the rewrite of the third record short after 50
// bytes; the new bytes all differ from the old, so any of them left on disk
// shows.
TEST_F(DataFileTest, RewriteCutShortLeavesTheFileAsItWas) {
  struct Case {
    std::string what;
    std::string name;
    Organisation organisation;
    std::uint16_t record_length;
    std::string bytes;
    off_t third_record_offset;
  };
  const std::string analysis = analysis_line("94", 'a') + "\r\n" + analysis_line("95", 'b') + "\r\n" +
                               analysis_line("96", 'c') + "\r\n";
  // third_record_offset is 204 for 102-byte slots, 280 for 140-byte records and 164 for 82-byte
  // lines. Adding 50 lets only 50 of the record's bytes reach the disk. The line case is in place
  // because the old third line is already 80 bytes.
  const std::vector<Case> cases = {
      {"relative", "VEND.DAT", Organisation::relative, 100,
       record_slot("V1", 100) + record_slot("V2", 100) + record_slot("V3", 100), 2 * 102},
      {"record sequential", "STAFF.DAT", Organisation::record_sequential, 140,
       padded("001ANN", 140) + padded("002BOB", 140) + padded("003CY", 140), 2 * 140},
      {"line sequential, in place", "ANALS.DAT", Organisation::line_sequential, 80, analysis, 2 * 82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.name, c.bytes);
    DataFile file(c.name, c.organisation, c.record_length);
    file.open_input_output();
    if (c.organisation == Organisation::relative) {
      file.set_relative_record_number(3);
      file.read_by_number();
    } else {
      // Three reads reach the third record of a sequential file.
      for (int i = 0; i < 3; ++i) file.read_next();
    }
    ASSERT_EQ(file.status(), "00");
    file.record_area() = std::string(c.record_length, 'N');
    {
      // For example, for the relative file the limit is 204 + 50 = 254 bytes.
      const FileSizeLimit full_disk(static_cast<rlim_t>(c.third_record_offset) + 50);
      file.rewrite();
    }
    // "34" is expected, with the file unchanged: not even the 50 bytes that fit may remain.
    EXPECT_EQ(file.status(), "34");
    EXPECT_EQ(contents(c.name), c.bytes);
  }
  // Checked once after all rows: no organisation left a file behind.
  EXPECT_EQ(entries(), (std::vector<std::string>{"ANALS.DAT", "STAFF.DAT", "VEND.DAT"}));
}

TEST_F(DataFileTest, FailedLineRewriteThroughANewFileKeepsTheOldOne) {
  const std::string analysis_bytes =
      analysis_line("94", 'a') + "\r\n0195\r\n" + analysis_line("96", 'c') + "\r\n";
  put("ANALS.DAT", analysis_bytes);
  DataFile analysis("ANALS.DAT", Organisation::line_sequential, 80);
  analysis.open_input_output();
  analysis.read_next();
  analysis.read_next();
  analysis.record_area() = padded("0195NEW", 80);
  {
    const FileSizeLimit full_disk(100);
    analysis.rewrite();
  }
  EXPECT_TRUE(analysis.status().is_permanent_error());
  EXPECT_EQ(contents("ANALS.DAT"), analysis_bytes);
  EXPECT_EQ(entries(), std::vector<std::string>{"ANALS.DAT"});
  // After the failure, reading goes on in the old file, whose third line comes next.
  analysis.read_next();  // the file is still usable
  EXPECT_EQ(analysis.status(), "00");
  EXPECT_EQ(analysis.record_area(), analysis_line("96", 'c'));
}

// Once the rename is done the new file is in place: a sync of the directory
// that fails after it (here: the directory may not be read) is no failed save.
TEST_F(DataFileTest, SaveAndRewriteThroughANewFileSucceedOnceTheRenameIsDone) {
  // The directory is set to 0300, writable and searchable but not readable, just before the
  // DataFiles are made. The rename still works but the sync of the directory fails. Both statuses
  // are still expected to be "00".
  const std::string statuses = as_unprivileged_user([] {
    put("POSPAR.DAT", parameter_file('o'));
    put("ANALS.DAT", analysis_line("94", 'a') + "\r\n0195\r\n");
    ::chmod(".", 0300);
    DataFiles files;
    files.pospar.open_output();
    for (char type = '1'; type <= '7'; ++type) {
      files.pospar.record_area() = type + std::string(40, 'n');
      files.pospar.write();
    }
    files.pospar.close();
    std::string seen(files.pospar.status().text());
    files.anals.open_input_output();
    files.anals.read_next();
    files.anals.read_next();
    files.anals.record_area() = padded("0195NEW", 80);
    files.anals.rewrite();  // a longer line: through a new file
    seen += " " + std::string(files.anals.status().text());
    ::chmod(".", 0700);
    return seen;
  });
  EXPECT_EQ(statuses, "00 00");
  std::string written;
  for (char type = '1'; type <= '7'; ++type) written += padded(type + std::string(40, 'n'), 80) + "\r\n";
  EXPECT_EQ(contents("POSPAR.DAT"), written);
  EXPECT_EQ(contents("ANALS.DAT"), analysis_line("94", 'a') + "\r\n" + padded("0195NEW", 80) + "\r\n");
}

// ----------------------------------------------- new files beside the old

void save_parameters(char fill) {
  // Statuses go unchecked because in the kill case the process dies part way through these writes.
  DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
  pospar.open_output();
  for (char type = '1'; type <= '7'; ++type) {
    pospar.record_area() = padded(std::string(1, type) + fill, 80);
    pospar.write();
  }
  pospar.close();
}

// Rewrites the second line of ANALS.DAT, longer than it was.
void lengthen_second_analysis_line() {
  DataFile analysis("ANALS.DAT", Organisation::line_sequential, 80);
  rewrite_record(analysis, 2, padded("0195NEW", 80));
}

// A run killed while it writes a new file leaves that file behind; the
// runs after it must not add one each.
TEST_F(DataFileTest, NewFilesLeftByKilledRunsDoNotPileUp) {
  // operation is the full save or rewrite, run first in killed children and then once to
  // completion.
  struct Case {
    std::string name;
    std::string bytes;
    std::function<void()> operation;
  };
  const std::vector<Case> cases = {
      {"POSPAR.DAT", parameter_file('o'), [] { save_parameters('n'); }},
      {"ANALS.DAT", analysis_line("94", 'a') + "\r\n0195\r\n", lengthen_second_analysis_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.name, c.bytes);
    for (int run = 0; run < 3; ++run) {
      // The size limit ends the run part way through the new file.
      const std::string outcome = in_child_process([&] {
        // Restores the default action of SIGXFSZ, which ends the process. Going past the size
        // limit then kills the child instead of just failing the write.
        std::signal(SIGXFSZ, SIG_DFL);
        // A 100-byte soft and hard limit. The new POSPAR.DAT needs 574 bytes and the new ANALS.DAT
        // 80 + 2 + 82 = 164, so each run dies while writing.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        c.operation();
        return std::string("not killed");
      });
      ASSERT_EQ(outcome, std::string("killed by ") + ::strsignal(SIGXFSZ));
      EXPECT_EQ(contents(c.name), c.bytes);
    }
    // After three killed runs there is at most the data file and one leftover new file. A complete
    // run afterwards changes the data file and leaves only that name.
    EXPECT_LE(entries().size(), 2u);
    c.operation();
    EXPECT_NE(contents(c.name), c.bytes);
    EXPECT_EQ(entries(), std::vector<std::string>{c.name});
    // Removed so the next row's entries list only its own file.
    fs::remove(c.name);
  }
}

// Two runs in one directory: one new file per data file at a time, and a
// rewrite through a new file never undoes what another run put in place.
TEST_F(DataFileTest, TwoRunsNeverShareANewFileNorUndoEachOthersRewrite) {
  put("POSPAR.DAT", parameter_file('o'));
  DataFile first("POSPAR.DAT", Organisation::line_sequential, 80);
  DataFile second("POSPAR.DAT", Organisation::line_sequential, 80);
  first.open_output();
  // While the first output is open a second one on the same name is refused with "93" and stays
  // closed.
  second.open_output();
  EXPECT_EQ(first.status(), "00");
  EXPECT_EQ(second.status(), "93");
  EXPECT_FALSE(second.is_open());
  write_parameters(first, 'f');
  first.close();
  EXPECT_EQ(first.status(), "00");
  // substr(0, 41) is the first record's type byte and 40 fill bytes, showing whose save is in
  // place.
  EXPECT_EQ(contents("POSPAR.DAT").substr(0, 41), "1" + std::string(40, 'f'));
  // Once the first save is closed, the name is free and a second output opens.
  second.open_output();  // free again
  write_parameters(second, 's');
  second.close();
  EXPECT_EQ(second.status(), "00");
  EXPECT_EQ(contents("POSPAR.DAT").substr(0, 41), "1" + std::string(40, 's'));

  const std::string first_line = analysis_line("94", 'a') + "\r\n";
  // The second line "0195" is shorter than 80, so each rewrite goes through a new file.
  put("ANALS.DAT", first_line + "0195\r\n");
  DataFile one("ANALS.DAT", Organisation::line_sequential, 80);
  DataFile other("ANALS.DAT", Organisation::line_sequential, 80);
  // Both files read the same two lines before either rewrites.
  for (DataFile* analysis : {&one, &other}) {
    analysis->open_input_output();
    analysis->read_next();
    analysis->read_next();
  }
  one.record_area() = padded("0195ONE", 80);
  one.rewrite();
  EXPECT_EQ(one.status(), "00");
  other.record_area() = padded("0195OTHER", 80);
  other.rewrite();  // its copy of the file is no longer the one in place
  // The other file still reads the copy that was replaced, so its rewrite is refused with "94".
  // The first run's line stays in place and no new file is left.
  EXPECT_EQ(other.status(), "94");
  EXPECT_EQ(contents("ANALS.DAT"), first_line + padded("0195ONE", 80) + "\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"ANALS.DAT", "POSPAR.DAT"}));
}

// The rename would put a plain file in place of the link, cutting it.
TEST_F(DataFileTest, LineRewriteThroughANewFileLeavesALinkedFileAlone) {
  const std::string bytes = analysis_line("94", 'a') + "\r\n0195\r\n";
  put("ELSEWHERE.DAT", bytes);
  ASSERT_EQ(::symlink("ELSEWHERE.DAT", "ANALS.DAT"), 0);
  DataFile analysis("ANALS.DAT", Organisation::line_sequential, 80);
  // The longer second line would need a new file. The rewrite is refused with "30", the link stays
  // a link, and the file it leads to keeps its bytes.
  rewrite_record(analysis, 2, padded("0195NEW", 80));
  EXPECT_EQ(analysis.status(), "30");
  EXPECT_TRUE(S_ISLNK(link_status_of("ANALS.DAT").st_mode));
  EXPECT_EQ(contents("ELSEWHERE.DAT"), bytes);
  EXPECT_EQ(entries(), (std::vector<std::string>{"ANALS.DAT", "ELSEWHERE.DAT"}));
}

// No rewrite writes through a link, in place or not: the file the link
// leads to may lie outside the shop.
TEST_F(DataFileTest, NoRewriteInPlaceWritesThroughALink) {
  const struct {
    const char* what;
    std::string name;
    Organisation organisation;
    std::uint16_t length;
    std::string bytes;
  } cases[] = {
      {"relative", "VEND.DAT", Organisation::relative, 100, record_slot("V1", 100)},
      {"record sequential", "STAFF.DAT", Organisation::record_sequential, 140, padded("001ANN", 140)},
      {"line sequential", "ANALS.DAT", Organisation::line_sequential, 80, analysis_line("94", 'a') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("ELSEWHERE.DAT", c.bytes);
    ASSERT_EQ(::symlink("ELSEWHERE.DAT", c.name.c_str()), 0);
    DataFile file(c.name, c.organisation, c.length);
    // Opening and reading through the link work, as the "00" after the read shows; only the
    // rewrite is refused.
    file.open_input_output();
    file.set_relative_record_number(1);
    if (c.organisation == Organisation::relative) {
      file.read_by_number();
    } else {
      file.read_next();
    }
    ASSERT_EQ(file.status(), "00");
    // A full-length area of N bytes, so any byte written through the link would show in
    // ELSEWHERE.DAT.
    file.record_area() = std::string(c.length, 'N');
    file.rewrite();
    EXPECT_EQ(file.status(), "30");
    EXPECT_EQ(contents("ELSEWHERE.DAT"), c.bytes);
    std::vector<std::string> expected{"ELSEWHERE.DAT", c.name};
    // Sorted because entries() returns names in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    // The link is removed and ELSEWHERE.DAT is put again at the top of the next row, so each row
    // starts clean.
    fs::remove(c.name);
  }
}

// -------------------------------------------------------- presence check

TEST_F(DataFileTest, PresenceCheckNeedsAFileWithBytes) {
  put("STAFF.DAT", "12345");
  put("ANALS.DAT", "");
  struct Case {
    std::string name;
    int error;
    std::uint64_t size;
    bool present;
  };
  // Trailing blanks in the name are ignored, as the padded names show. Only an existing file of at
  // least one byte counts as present. An empty file gives error 0 and size 0. A missing file gives
  // ENOENT.
  const std::vector<Case> cases = {
      {"STAFF.DAT  ", 0, 5, true},  // the name as the menu pads it
      {"ANALS.DAT  ", 0, 0, false},
      {"MISSING.DAT", ENOENT, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePresence presence = check_file_presence(c.name);
    EXPECT_EQ(presence.error, c.error);
    EXPECT_EQ(presence.size, c.size);
    EXPECT_EQ(presence.present(), c.present);
  }
}

}  // namespace
}  // namespace update
