// zkhistory over a shop's change log: the listing and its filters, CSV, one
// entry in full, damaged lines, and undo under the checks of a rewrite.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "tools/change_history.h"
#include "tools/shop_check.h"
#include "update/change_log.h"
#include "update/data_file.h"
#include "update/support/file_changes.h"
#include "update/support/operators.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

using testing_support::as_operator;
using testing_support::ShopDirectory;

// Result of one in-process run of the tool: its exit status and everything it wrote to its output
// and error streams.
struct ToolRun {
  int status;
  std::string out;
  std::string errors;
};

// Runs shop_tools::zkhistory directly, passing "9.9" as its version string, and collects both
// streams into strings so tests can compare text without starting a process.
ToolRun zkhistory(const std::vector<std::string_view>& args) {
  std::ostringstream out, errors;
  const int status = shop_tools::zkhistory(args, "9.9", out, errors);
  return {status, out.str(), errors.str()};
}

// std::getline removes the '\n' but keeps any '\r' before it, so CRLF lines keep a trailing "\r".
// Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Vendor records are fixed at 100 bytes: code plus name, padded with spaces or cut off. With the
// "\r\n" after each one, the second record in kVendors starts at byte 102.
std::string vendor(const std::string& code, const std::string& name) {
  std::string record = code + name;
  record.resize(100, ' ');
  return record;
}

const std::string kVendors = vendor("00001050", "Acme Paper") + "\r\n" + vendor("00000007", "Delta") + "\r\n";

// Rewrites the second vendor's name; returns the status.
std::string rename_second_vendor(const std::string& name) {
  // Opens the vendor file, replaces record 2 through the normal rewrite path (which is what writes
  // a log entry), and returns the file status text. The tests expect "00" on success.
  DataFile vend(layout::kVendor);
  testing_support::rewrite_record(vend, 2, vendor("00000007", name));
  return std::string(vend.status().text());
}

// The newest entry's ID, from the listing.
std::string newest_id() {
  // The listing puts the newest entry first, and each line begins with the entry ID followed by a
  // space. If the listing is empty, find gives npos and the result is an empty string.
  const std::string listing = zkhistory({}).out;
  return listing.substr(0, listing.find(' '));
}

TEST(HistoryTest, TwoOperatorsChangesAreListedAndTakenBackInTurn) {
  // Switching to another operator's account needs root. Without it the test is skipped rather than
  // failed.
  if (!testing_support::can_switch_operators()) GTEST_SKIP() << testing_support::kNeedsRoot;
  const ShopDirectory shop;
  testing_support::share_with_the_shop_group(shop.path().string());
  // The file belongs to the first operator, but with mode 0660 in a directory shared with the shop
  // group, the second operator can rewrite it too.
  testing_support::put_owned("VEND.DAT", kVendors, testing_support::kFirstOperator, 0660);
  ASSERT_EQ(as_operator(testing_support::kFirstOperator, [] { return rename_second_vendor("Delta Co"); }),
            "00");
  const std::string first = newest_id();
  ASSERT_EQ(as_operator(testing_support::kSecondOperator, [] { return rename_second_vendor("Delta Inc"); }),
            "00");
  const std::string second = newest_id();

  const std::vector<std::string> listed = lines_of(zkhistory({"--key", "00000007"}).out);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].starts_with(second));
  EXPECT_NE(listed[0].find("  47002  VEND.DAT  00000007  name: \"Delta Co\" → \"Delta Inc\""),
            std::string::npos)
      << listed[0];
  EXPECT_NE(listed[1].find("  47001  VEND.DAT  00000007  name: \"Delta\" → \"Delta Co\""), std::string::npos)
      << listed[1];

  // The first change cannot be undone while a later entry has changed the same field of the same
  // record. The tool exits with status 1 and names the entry that blocks it.
  const ToolRun refused = zkhistory({"--undo", first});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, "zkhistory: entry " + first +
                                " not undone: VEND.DAT 00000007 has changed since: name by entry " + second +
                                "\n");
  // Undoing the newer change first clears the block. After that, undoing the first change restores
  // kVendors byte for byte.
  EXPECT_EQ(zkhistory({"--undo", second}).status, 0);
  const ToolRun undone = zkhistory({"--undo", first});
  EXPECT_EQ(undone.status, 0) << undone.errors;
  EXPECT_EQ(undone.out, "entry " + first + " undone\n");
  EXPECT_EQ(ShopDirectory::contents("VEND.DAT"), kVendors);
  const std::vector<std::string> after = lines_of(zkhistory({}).out);
  // The log now holds four entries: the two changes plus the two undos. The newest is the undo of
  // the first change, from "Delta Co" back to "Delta".
  ASSERT_EQ(after.size(), 4u);
  EXPECT_NE(after[0].find("name: \"Delta Co\" → \"Delta\" (undoes " + first + ")"), std::string::npos)
      << after[0];
}

TEST(HistoryTest, ListsFiltersAndWritesCsv) {
  const ShopDirectory shop;
  ShopDirectory::put("VEND.DAT", kVendors);
  // A name starting with '=' checks the CSV escaping. Both the old and the new columns show it
  // with a leading apostrophe.
  ASSERT_EQ(rename_second_vendor("=HYPERLINK(1)"), "00");
  ASSERT_EQ(rename_second_vendor("Delta"), "00");
  // Takes the operator name from the first logged entry, so the --operator filter matches whatever
  // account the test runs under.
  const std::string user = parse_log_line(lines_of(ShopDirectory::contents("CHANGES.LOG"))[0])->entry->user;
  struct Case {
    std::vector<std::string_view> args;
    std::size_t lines;
  };
  // Only vendor 00000007 changed, so filtering on key 00001050 finds nothing. The last case gives
  // the directory "." as an argument and combines key and file filters, and both entries still
  // match.
  const Case cases[] = {
      {{}, 2},
      {{"--file", "VEND.DAT"}, 2},
      {{"--file", "INVEN.DAT"}, 0},
      {{"--key", "00001050"}, 0},
      {{"--since", "2000-01-01"}, 2},
      {{"--since", "2999-01-01"}, 0},
      {{"--operator", user}, 2},
      {{"--operator", "somebody else"}, 0},
      {{".", "--key", "00000007", "--file", "VEND.DAT"}, 2},
  };
  for (const Case& c : cases) {
    const ToolRun run = zkhistory(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lines_of(run.out).size(), c.lines) << run.out;
  }
  const std::vector<std::string> csv = lines_of(zkhistory({"--csv"}).out);
  ASSERT_EQ(csv.size(), 3u);
  // Each CSV row ends in CRLF; lines_of leaves the '\r' in place.
  EXPECT_EQ(csv[0], "id,time,operator,terminal,file,key,field,old,new,undoes,state\r");
  EXPECT_NE(csv[1].find(",VEND.DAT,00000007,name,'=HYPERLINK(1),Delta,,done\r"), std::string::npos) << csv[1];
  EXPECT_NE(csv[2].find(",VEND.DAT,00000007,name,Delta,'=HYPERLINK(1),,done\r"), std::string::npos) << csv[2];
}

TEST(HistoryTest, ShowsOneEntryInFull) {
  const ShopDirectory shop;
  // The program name and version set here appear on the entry's "program:" line.
  set_logging_program("zkupd", "1.0");
  ShopDirectory::put("VEND.DAT", kVendors);
  ASSERT_EQ(rename_second_vendor("Delta Co"), "00");
  const std::string id = newest_id();
  const std::vector<std::string> shown = lines_of(zkhistory({"--show", id}).out);
  ASSERT_EQ(shown.size(), 11u);
  EXPECT_EQ(shown[0], "id:         " + id);
  EXPECT_EQ(shown[3], "program:    zkupd 1.0");
  EXPECT_EQ(shown[4], "file:       VEND.DAT");
  EXPECT_EQ(shown[5], "key:        00000007");
  // Byte 102 is where the second vendor record starts: 100 bytes of record plus CRLF.
  EXPECT_EQ(shown[6], "position:   byte 102");
  EXPECT_EQ(shown[7], "state:      done");
  EXPECT_EQ(shown[8], "changed:    name: \"Delta\" → \"Delta Co\"");
  // The old record is shown without its trailing padding spaces.
  EXPECT_EQ(shown[9], "old record: \"00000007Delta\"");
  const ToolRun unknown = zkhistory({"--show", "1-2-3"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.errors, "zkhistory: no entry 1-2-3\n");
}

// A run killed between its entry and its outcome: the file tells.
TEST(HistoryTest, AnEntryWithoutOutcomeIsShownNotConfirmedAndCheckedAgainstTheFile) {
  const ShopDirectory shop;
  // Both entries are built by hand. The file holds "Delta Co", which matches the new record of
  // `written` but not the "Delta Ltd" of `not_written`.
  ChangeEntry written{"1-1-1",
                      "2026-12-01T10:00:00+00:00",
                      "anna",
                      "",
                      "zkupd",
                      "1",
                      "VEND.DAT",
                      "00000007",
                      102,
                      {{"name", "Delta", "Delta Co"}},
                      vendor("00000007", "Delta"),
                      vendor("00000007", "Delta Co"),
                      ""};
  ChangeEntry not_written = written;
  not_written.id = "1-1-2";
  not_written.new_record = vendor("00000007", "Delta Ltd");
  ShopDirectory::put("VEND.DAT",
                     vendor("00001050", "Acme Paper") + "\r\n" + vendor("00000007", "Delta Co") + "\r\n");
  ShopDirectory::put(std::string(disk::kChangeLogName),
                     intended_line(not_written) + "{torn\n" + intended_line(written));
  const ToolRun run = zkhistory({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "zkhistory: CHANGES.LOG line 2 is damaged; skipped\n");
  const std::vector<std::string> listed = lines_of(run.out);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].ends_with("(not confirmed, the file holds the new record)")) << listed[0];
  EXPECT_TRUE(listed[1].ends_with("(not confirmed, the file does not hold the new record)")) << listed[1];
}

TEST(HistoryTest, TellsWhatItCannotDo) {
  const ShopDirectory shop;
  struct Case {
    std::vector<std::string_view> args;
    int status;
    std::string first_error_line;
  };
  const Case cases[] = {
      {{"--colour"}, 2, "zkhistory: unknown option --colour"},
      {{"--since", "1.12.2026"}, 2, "zkhistory: --since takes a date as YYYY-MM-DD"},
      {{"--key"}, 2, "zkhistory: --key needs a value"},
      {{"a", "b"}, 2, "zkhistory: one directory at a time"},
      {{"no such directory"}, 2, "zkhistory: no such directory is not a directory"},
      {{"--undo", "1-2-3"}, 1, "zkhistory: no entry 1-2-3"},
      {{}, 0, ""},  // no log yet: no changes
  };
  // Usage errors give status 2, and an unknown entry gives 1. In every case nothing goes to the
  // output stream. With no log at all, the run succeeds with no output.
  for (const Case& c : cases) {
    const ToolRun run = zkhistory(c.args);
    EXPECT_EQ(run.status, c.status);
    // Only the first error line is compared.
    EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), c.first_error_line);
    EXPECT_EQ(run.out, "");
  }
}

// A change of each kind of file taken back: the file is as before, byte for
// byte, and the undo is logged naming the change.
TEST(HistoryTest, AnUndoPutsBackTheOldBytesInEachKindOfFile) {
  struct Case {
    const RecordLayout& layout;
    std::string before;
    std::uint64_t position;
    std::string new_record;
  };
  std::string parameters;
  // Seven parameter records, one for each type digit, each 80 bytes plus CRLF (82 bytes). So 5 *
  // 82 = 410 is the start of the sixth record, type '6'.
  for (char type = '1'; type <= '7'; ++type) parameters += type + std::string(79, ' ') + "\r\n";
  // Staff records are 140 bytes with no line ends, so the second one starts at byte 140. Analysis
  // records are 80 bytes plus CRLF, so the second starts at 82.
  const std::string staff = "101" + std::string(137, 'a') + "102" + std::string(137, 'b');
  const std::string analysis =
      "0025" + std::string(76, '1') + "\r\n" + "0026" + std::string(76, '2') + "\r\n";
  const Case cases[] = {
      {layout::kVendor, kVendors, 102, vendor("00000007", "Delta Co")},
      {layout::kStaff, staff, 140, "102" + std::string(137, 'N')},
      {layout::kAnalysis, analysis, 82, "0026" + std::string(76, '9')},
      {layout::kParameters, parameters, 5 * 82, "6" + std::string(79, 'N')},
  };
  for (const Case& c : cases) {
    const std::string name(c.layout.file);
    SCOPED_TRACE(name);
    const ShopDirectory shop;
    ShopDirectory::put(name, c.before);
    {
      DataFile file(c.layout);
      file.open_input_output();
      // Relative files are reached by record number 2. The other files are read in sequence until
      // the last read began at the case's position.
      if (c.layout.organisation == Organisation::relative) {
        file.set_relative_record_number(2);
        file.read_by_number();
      } else {
        do {
          file.read_next();
        } while (file.offset_read() < c.position);
      }
      file.record_area() = c.new_record;
      file.rewrite();
      ASSERT_EQ(file.status(), "00");
    }
    // The rewrite has just logged an entry; its ID is the one to undo.
    const std::string id = newest_id();
    ASSERT_NE(ShopDirectory::contents(name), c.before);
    const ToolRun undone = zkhistory({"--undo", id});
    EXPECT_EQ(undone.status, 0) << undone.errors;
    EXPECT_EQ(ShopDirectory::contents(name), c.before);
    // The undo is logged as an entry of its own that names the change it takes back.
    EXPECT_NE(zkhistory({}).out.find("(undoes " + id + ")"), std::string::npos);
  }
}

// zkcheck reads the log too: each line well formed, and the last confirmed
// change of each record in its file.
TEST(HistoryTest, TheShopCheckFindsALogThatDisagreesWithTheFiles) {
  const ShopDirectory shop;
  ShopDirectory::put("VEND.DAT", kVendors);
  ASSERT_EQ(rename_second_vendor("Delta Co"), "00");
  ASSERT_EQ(rename_second_vendor("Delta Inc"), "00");
  const std::string log = ShopDirectory::contents("CHANGES.LOG");
  struct Case {
    const char* what;
    std::string vendors;
    std::string log;
    std::vector<std::string> problems;
  };
  // This content holds "Delta Co", while the log's last confirmed change says "Delta Inc". It
  // stands for a file put back from a backup that the log knows nothing about.
  const std::string restored =
      vendor("00001050", "Acme Paper") + "\r\n" + vendor("00000007", "Delta Co") + "\r\n";
  const Case cases[] = {
      {"agreeing", kVendors.substr(0, 102) + vendor("00000007", "Delta Inc") + "\r\n", log, {}},
      {"restored from a backup behind the log's back",
       restored,
       log,
       {"CHANGES.LOG: entry " + newest_id() + ": VEND.DAT does not hold its new record at byte 102"}},
      {"a damaged line",
       kVendors.substr(0, 102) + vendor("00000007", "Delta Inc") + "\r\n",
       "{torn\n" + log,
       {"CHANGES.LOG record 1: not a well-formed entry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShopDirectory::put("VEND.DAT", c.vendors);
    ShopDirectory::put("CHANGES.LOG", c.log);
    std::ostringstream report;
    shop_tools::check_shop(".", report);
    std::vector<std::string> problems;
    for (const std::string& line : lines_of(report.str())) {
      // The report is filtered to the log's own lines, so problems the check finds in other files
      // are not compared.
      if (line.starts_with("CHANGES.LOG")) problems.push_back(line);
    }
    EXPECT_EQ(problems, c.problems);
  }
}

}  // namespace
}  // namespace update
