// The import of a CSV into a shop's data file: an exported file comes back
// byte for byte, a wrong row changes no file, new records take the first
// empty slot and are found through the rewritten key file, and a shop can be
// started from nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/support/command_output.h"
#include "e2e/support/demo_shop.h"
#include "e2e/support/pty_terminal.h"
#include "record_layout.h"
#include "tools/csv_export.h"
#include "tools/csv_import.h"
#include "tools/shop_check.h"
#include "update/change_log.h"
#include "update/data_file.h"
#include "update/file_io.h"
#include "update/key_search.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace layout = update::layout;
using shop_tools::ImportOptions;
using shop_tools::ImportOutcome;
using update::RecordLayout;

struct Imported {
  ImportOutcome outcome;
  std::string report;
  std::string errors;
};

// Imports `csv` in-process into `file` of the shop in `shop`.
Imported import_into(const fs::path& shop, const RecordLayout& file, const std::string& csv,
                     ImportOptions options = {}) {
  // The import runs with the shop as the working directory, and the previous directory is put back
  // once import_csv returns.
  const fs::path before = fs::current_path();
  fs::current_path(shop);
  // Changes are logged under the program name "zkimport", which is what the log entries in
  // AnEmptyShopIsStartedFromThreeLists expect as their program.
  update::set_logging_program("zkimport", "test");
  std::istringstream in(csv);
  std::ostringstream report;
  std::ostringstream errors;
  const ImportOutcome outcome = shop_tools::import_csv(in, "in.csv", file, options, report, errors);
  fs::current_path(before);
  return {outcome, report.str(), errors.str()};
}

// Exports the shop's copy of `file` as CSV text; anything written to the error stream is dropped,
// so a failed export shows up as a mismatch in the caller's comparison.
std::string exported(const fs::path& shop, const RecordLayout& file) {
  std::ostringstream csv;
  std::ostringstream errors;
  shop_tools::export_csv((shop / file.file).string(), file, csv, errors);
  return csv.str();
}

// Whether `key` is found through the key file and control record of `key_file`.
bool found_by_key(const fs::path& shop, const RecordLayout& key_file, const RecordLayout& control,
                  const std::string& key) {
  // Only the first line of the control file is read, and its first 12 characters are the record
  // the search bounds are derived from; ICTRL.DAT, for example, holds "000001000045\r\n".
  std::ifstream in(shop / control.file, std::ios::binary);
  std::string control_record;
  std::getline(in, control_record);
  // The key file is opened with the organisation and record length of its layout, so the search
  // reads it record by record as the import wrote it.
  update::DataFile keys((shop / key_file.file).string(), key_file.organisation,
                        static_cast<std::uint16_t>(key_file.length));
  keys.open_input();
  return update::search_key_file(keys, key, update::derive_search_bounds(control_record.substr(0, 12))).found;
}

// Each of the four files is exported and imported back with update on, so every row names a key
// that exists and carries the bytes already stored.
TEST(ImportTest, AnExportedFileComesBackByteForByte) {
  const DemoShop shop;
  const auto before = shop.everything();
  for (const RecordLayout* file : {&layout::kVendor, &layout::kItem, &layout::kStaff, &layout::kAnalysis}) {
    const Imported imported = import_into(shop.path(), *file, exported(shop.path(), *file), {.update = true});
    // nothing_to_write means every row matched its record, and the comparison at the end checks
    // that the whole shop is unchanged.
    EXPECT_EQ(imported.outcome, ImportOutcome::nothing_to_write) << file->file;
    EXPECT_EQ(imported.errors, "");
  }
  EXPECT_EQ(shop.everything(), before);
}

// Only the city of vendor 1050 is given, so every other field of that record and every other
// record must stay as it was.
TEST(ImportTest, AnUpdateChangesOnlyTheFieldsItGives) {
  const DemoShop shop;
  std::string vendors = shop.contents("VEND.DAT");
  const auto result =
      import_into(shop.path(), layout::kVendor, "city,vendor code\r\n'=Dayton,1050\r\n", {.update = true});
  EXPECT_EQ(result.outcome, ImportOutcome::written);
  EXPECT_EQ(result.report, "zkimport: VEND.DAT: 0 added, 1 changed\n");
  // The apostrophe before "=" is not stored: the 15-byte city at offset 58 of the file becomes
  // "=Dayton" padded with blanks.
  vendors.replace(58, 15, "=Dayton        ");
  EXPECT_EQ(shop.contents("VEND.DAT"), vendors);
  // A change to an existing key leaves the key file byte-for-byte as a fresh demo shop has it.
  EXPECT_EQ(shop.contents("VENKEY.DAT"), DemoShop().contents("VENKEY.DAT"));
}

TEST(ImportTest, ANewItemTakesTheFirstEmptySlotAndIsFoundByItsKey) {
  const DemoShop shop;
  const std::string items = shop.contents("INVEN.DAT");
  const auto result =
      import_into(shop.path(), layout::kItem,
                  "category,group,element,vendor code,on hand,min limit,unit cost,retail price,"
                  "description\n0001,0002,3,1050,0010,0002,1.5,2.25,Glue\n");
  ASSERT_EQ(result.outcome, ImportOutcome::written) << result.errors;
  // The whole 121-byte record: 51 digits, the 16-character description, 10 zeros, 42 blanks and
  // CRLF (51+16+10+42+2 = 121).
  const std::string slot12 = "000100020000000300001050000000100002000001500000225Glue            0000000000" +
                             std::string(42, ' ') + "\r\n";
  // Records are 121 bytes each, so the first 11 records and everything from the 13th on stay as
  // they were, and only the twelfth slot is written.
  EXPECT_EQ(shop.contents("INVEN.DAT"), items.substr(0, 11 * 121) + slot12 + items.substr(12 * 121));
  EXPECT_EQ(shop.contents("ICTRL.DAT"), "000001000045\r\n");
  // The item key is category, group and element padded to 4, 4 and 8 digits: 1, 2, 3 gives 0001
  // 0002 00000003.
  EXPECT_TRUE(found_by_key(shop.path(), layout::kItemKey, layout::kItemControl, "0001000200000003"));
  std::ostringstream report;
  // check_shop checks the whole shop for consistency across files, and its report is printed only
  // when it fails.
  EXPECT_TRUE(shop_tools::check_shop(shop.path(), report)) << report.str();
}

// An import killed at each of its calls in turn leaves every file as it was
// or as the whole import leaves it.
TEST(ImportTest, KilledAtAnyCallEachFileIsOldOrNew) {
  const std::string csv =
      "category,group,element,vendor code,on hand,min limit,unit cost,retail price,"
      "description\n0001,0002,3,1050,0010,0002,1.5,2.25,Glue\n";
  const std::vector<std::string> files = {"INVEN.DAT", "INVKEY.DAT", "ICTRL.DAT"};
  auto contents_of = [&files](const DemoShop& shop) {
    std::vector<std::string> contents;
    for (const std::string& file : files) contents.push_back(shop.contents(file));
    return contents;
  };
  const DemoShop done;
  const std::vector<std::string> before = contents_of(done);
  std::uint64_t calls = 0;
  {
    // A count limit that is never reached lets the import finish; calls() then gives the number of
    // counted calls, which bounds the kill points below.
    const update::FailureInjection counting(std::numeric_limits<std::uint64_t>::max(), EIO);
    ASSERT_EQ(import_into(done.path(), layout::kItem, csv).outcome, ImportOutcome::written);
    calls = update::FailureInjection::calls();
  }
  const std::vector<std::string> after = contents_of(done);
  // If the import changed nothing, "old or new" would hold trivially and the loop would prove
  // nothing.
  ASSERT_NE(before, after);
  int killed = 0;
  // Every kill point from 1 to calls gets a fresh shop and its own child process, so the kill ends
  // only the child.
  for (std::uint64_t killed_at = 1; killed_at <= calls; ++killed_at) {
    SCOPED_TRACE(killed_at);
    const DemoShop shop;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const update::FailureInjection killing(killed_at, update::kKilledAtCall);
      import_into(shop.path(), layout::kItem, csv);
      // _exit skips destructors in the child, so the child's copy of `shop` does not remove the
      // directory the parent still reads.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Only runs that a signal ended are counted; the check after the loop requires at least one,
    // which shows the injection really kills.
    if (WIFSIGNALED(status)) ++killed;
    const std::vector<std::string> found = contents_of(shop);
    // Each file is judged on its own, so a run may leave one file new and another still old.
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(found[i] == before[i] || found[i] == after[i]) << files[i];
  }
  EXPECT_GT(killed, 0);
}

TEST(ImportTest, AKeyFileThatDisagreesWithItsMasterIsWrittenAgain) {
  const DemoShop sound;
  // A run killed between the key file and its control record; a key file damaged.
  const std::pair<std::string, std::string> cases[] = {
      {"VCTRL.DAT", "000001000005\r\n"},
      {"VENKEY.DAT", sound.contents("VENKEY.DAT") + "0"},
  };
  for (const auto& [name, bytes] : cases) {
    const DemoShop shop;
    shop.put(name, bytes);
    const auto result = import_into(shop.path(), layout::kVendor, "vendor code\n");
    EXPECT_EQ(result.outcome, ImportOutcome::written) << name << result.errors;
    EXPECT_EQ(shop.everything(), sound.everything()) << name;
  }
}

// Counts only the lines of CHANGES.LOG that parse and carry an entry; other lines and unparsable
// lines are skipped.
std::size_t log_entries(const fs::path& shop) {
  std::ifstream log(shop / "CHANGES.LOG");
  std::size_t entries = 0;
  for (std::string line; std::getline(log, line);)
    if (const auto parsed = update::parse_log_line(line); parsed && parsed->entry) ++entries;
  return entries;
}

// A file of more than 1 MiB, whose bytes the save does not keep from the
// read: still only the records that change are logged.
TEST(ImportTest, OnlyTheRecordsThatChangeAreLoggedInALargeFile) {
  const DemoShop shop;
  std::string items = "category,group,element\n";
  // The rows are category 9 with groups 1 to 9000 and element 1, which is enough records to take
  // INVEN.DAT past 1 MiB (1 << 20 = 1,048,576 bytes).
  for (int element = 1; element <= 9000; ++element) items += "9," + std::to_string(element) + ",1\n";
  ASSERT_EQ(import_into(shop.path(), layout::kItem, items).outcome, ImportOutcome::written);
  ASSERT_GT(fs::file_size(shop.path("INVEN.DAT")), 1u << 20);
  const std::size_t before = log_entries(shop.path());
  ASSERT_EQ(import_into(shop.path(), layout::kItem, "category,group,element\n9,9001,1\n").outcome,
            ImportOutcome::written);
  // One added row on top of 9000 must add exactly one log entry, not one for every record the save
  // rewrites.
  EXPECT_EQ(log_entries(shop.path()) - before, 1u);
}

// One failing import: the file it targets, the CSV, and the exact error text expected, one line
// per error.
struct WrongCsv {
  const RecordLayout* file;
  std::string csv;
  std::string errors;
};

TEST(ImportTest, AWrongRowChangesNoFile) {
  // clang-format off
  const WrongCsv cases[] = {
      {&layout::kVendor, "vendor code,name\n77,Good\n12x,Bad\n",
       "zkimport: in.csv line 3, column \"vendor code\": digits only\n"},
      {&layout::kVendor, "vendor code,telephone,name\n77,12345678901,\xE2\x82\xAC\n",
       "zkimport: in.csv line 2, column \"telephone\": at most 10 digits\n"
       "zkimport: in.csv line 2, column \"name\": a character that code page 437 cannot hold\n"},
      {&layout::kVendor, "vendor code,name\n77,\"A name much longer than twenty\"\n",
       "zkimport: in.csv line 2, column \"name\": longer than 20 characters\n"},
      {&layout::kVendor, "vendor code,colour\n77,red\n",
       "zkimport: in.csv line 1, column \"colour\": not a column of VEND.DAT\n"},
      {&layout::kVendor, "name\nNo Code\n",
       "zkimport: in.csv line 1, column \"vendor code\": the key column is missing\n"},
      {&layout::kVendor, "vendor code,name\n\"77\nx\",Two Lines\n78\n",
       "zkimport: in.csv line 2, column \"vendor code\": digits only\n"
       "zkimport: in.csv line 4: 1 cells under 2 headings\n"},
      {&layout::kVendor, "vendor code\n1050\n",
       "zkimport: in.csv line 2: key 00001050 exists; --update replaces it\n"},
      {&layout::kItem, "category,group,element,retail price,unit cost\n1,1,1,1.999,.\n",
       "zkimport: in.csv line 2, column \"retail price\": money has at most two decimals\n"
       "zkimport: in.csv line 2, column \"unit cost\": money is digits, as 6.99\n"},
      {&layout::kStaff, "personal id,amount 1,amount 2\n5,123456789,+\n",
       "zkimport: in.csv line 2, column \"amount 1\": a sign and at most 8 digits\n"
       "zkimport: in.csv line 2, column \"amount 2\": a sign and at most 8 digits\n"},
      {&layout::kVendor, "vendor code,zip code\n77,12a45\n",
       "zkimport: in.csv line 2, column \"zip code\": digits or blanks only\n"},
  };
  // clang-format on
  for (const WrongCsv& c : cases) {
    const DemoShop shop;
    const auto before = shop.everything();
    const Imported imported = import_into(shop.path(), *c.file, c.csv);
    // In the first case row 2 ("77,Good") is valid, yet rows_wrong with no file changed shows that
    // nothing is written when any row fails.
    EXPECT_EQ(imported.outcome, ImportOutcome::rows_wrong) << c.csv;
    EXPECT_EQ(imported.errors, c.errors) << c.csv;
    EXPECT_EQ(shop.everything(), before) << c.csv;
  }
}

TEST(ImportTest, ADryRunTellsAndWritesNothing) {
  const DemoShop shop;
  const auto before = shop.everything();
  // Personal id 9 is new and 101 exists, so with update on the dry run reports one add ("009",
  // padded to three digits) and one change, and writes nothing.
  const auto result = import_into(shop.path(), layout::kStaff, "last name,personal id\nNg,9\nHollow,101\n",
                                  {.update = true, .dry_run = true});
  EXPECT_EQ(result.outcome, ImportOutcome::nothing_to_write);
  EXPECT_EQ(result.report, "would add 009\nwould change 101\nzkimport: STAFF.DAT: 1 to add, 1 to change\n");
  EXPECT_EQ(shop.everything(), before);
}

TEST(ImportTest, ALockHeldByAnotherRunStopsTheImport) {
  const DemoShop shop;
  const auto before = shop.everything();
  update::Fd held;
  // The test process itself opens VENKEY.DAT and holds an exclusive lock on it while the import
  // runs.
  ASSERT_EQ(update::open_file(shop.path("VENKEY.DAT").string(), O_RDWR, update::Links::refuse, held), 0);
  ASSERT_EQ(update::try_lock_bytes(held.get(), update::LockKind::exclusive, 0, 14), 0);
  const auto result = import_into(shop.path(), layout::kVendor, "vendor code\n77\n");
  EXPECT_EQ(result.outcome, ImportOutcome::not_written);
  // The import stops with not_written, names the locked file, and leaves every file as it was.
  EXPECT_EQ(result.errors, "zkimport: VENKEY.DAT: another run is using it; nothing was written\n");
  EXPECT_EQ(shop.everything(), before);
}

TEST(ImportTest, AnEmptyShopIsStartedFromThreeLists) {
  const TempDir dir;
  const fs::path shop = dir.path() / "shop";
  const std::string bin = ZK_BIN_DIR;
  // The real binaries from ZK_BIN_DIR are run: zkshop sets up an empty shop, and zkimport is run
  // with its command line, printed report and exit status.
  ASSERT_EQ(run(bin + "/zkshop --setup " + shop.string() + " --empty").status, 0);
  std::ofstream(dir.path() / "vendors.csv")
      << "vendor code,name,city\n20,Beta,'=Town\n10,\"Alpha, Inc\",Dayton\n";
  const Output vendors =
      run(bin + "/zkimport " + (dir.path() / "vendors.csv").string() + " --into VEND.DAT " + shop.string());
  EXPECT_EQ(vendors.text, "zkimport: VEND.DAT: 2 added, 0 changed\n");
  EXPECT_EQ(vendors.status, 0);
  EXPECT_EQ(
      import_into(shop, layout::kItem, "category,group,element,vendor code,on hand\n1,1,9,20,5\n1,1,2,10,0\n")
          .outcome,
      ImportOutcome::written);
  EXPECT_EQ(import_into(shop, layout::kStaff, "personal id,first name,last name\n1,Ann,Lee\n").outcome,
            ImportOutcome::written);

  std::ostringstream report;
  EXPECT_TRUE(shop_tools::check_shop(shop, report)) << report.str();
  // Two vendors give a key file of 32 bytes.
  EXPECT_EQ(fs::file_size(shop / "VENKEY.DAT"), 32u);
  for (const std::string key : {"00000010", "00000020"})
    EXPECT_TRUE(found_by_key(shop, layout::kVendorKey, layout::kVendorControl, key)) << key;
  for (const std::string key : {"0001000100000002", "0001000100000009"})
    EXPECT_TRUE(found_by_key(shop, layout::kItemKey, layout::kItemControl, key)) << key;
  std::ifstream log(shop / "CHANGES.LOG");
  std::vector<std::string> logged;
  for (std::string line; std::getline(log, line);)
    if (const auto parsed = update::parse_log_line(line); parsed && parsed->entry)
      logged.push_back(parsed->entry->program + " " + parsed->entry->file + " " + parsed->entry->key);
  // Entries follow the order of the CSV rows, not the key order: vendor 20 before 10, and item 9
  // before 2.
  EXPECT_EQ(logged,
            (std::vector<std::string>{"zkimport VEND.DAT 00000020", "zkimport VEND.DAT 00000010",
                                      "zkimport INVEN.DAT 0001000100000009",
                                      "zkimport INVEN.DAT 0001000100000002", "zkimport STAFF.DAT 001"}));
  // The export lists every column. The rows come in data-file order (20 before 10, as they took
  // the first empty slots), "Alpha, Inc" is quoted again for its comma, "=Town" regains its
  // apostrophe, and absent fields are blank or zeros.
  EXPECT_EQ(exported(shop, layout::kVendor),
            "vendor code,name,address,city,state,zip code,telephone,\"unused, bytes 94-99\"\r\n"
            "00000020,Beta,,'=Town,,,0000000000,\r\n"
            "00000010,\"Alpha, Inc\",,Dayton,,,0000000000,\r\n");
}

}  // namespace
}  // namespace e2e
