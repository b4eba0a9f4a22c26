// The inventory analysis update: the Beginning of Year Value of the current
// year's first record of ANALS.DAT, rewritten in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update/support/headless_update_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileFault;

// A record whose carried bytes differ from year to year.
std::string analysis_record(const std::string& year, const std::string& value, char digit) {
  // Byte 0 is '0', byte 1 is the fill digit, bytes 2-3 are the year and bytes 4-12 are the value.
  // Everything after is the digit, or text padded with it to 80 bytes. For example, ("25",
  // "000200000", '2') starts "0225000200000".
  std::string record = "0" + std::string(1, digit) + year + value + std::string(9, digit) +
                       std::string(9, digit) + std::string(3, digit) + std::string(4, digit) +
                       "carried text ";
  record.resize(80, digit);
  return record;
}

// Two records share year 25, which lets the tests show that only the first of them changes.
const std::vector<std::string> kRecords = {
    analysis_record("24", "000100000", '1'),
    analysis_record("25", "000200000", '2'),
    analysis_record("25", "000300000", '3'),
    analysis_record("26", "000400000", '4'),
};

std::string analysis_file(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) file += record + "\r\n";
  return file;
}

class AnalysisUpdateTest : public testing_support::HeadlessUpdateRun {
 protected:
  void SetUp() override {
    HeadlessUpdateRun::SetUp();
    write_file("ANALS.DAT", analysis_file(kRecords));
    // Year 2025 makes record 1 the current one, so the form shows its value 000200000.
    screen_.set_today({2025, 6, 30});
  }
};

TEST_F(AnalysisUpdateTest, FormShowsTheStoredValueAsItsTablePlacesIt) {
  run_with_keys("A\r");
  // The corner bytes of the box are checked at its top left and bottom right.
  EXPECT_EQ(text(4, 11, 1), "\xC9");
  EXPECT_EQ(text(15, 66, 1), "\xBC");
  EXPECT_EQ(text(6, 13, 25), "Inventory Analysis Update");
  EXPECT_EQ(text(8, 18, 45), "Updates to this file are limited to Beginning");
  EXPECT_EQ(text(9, 21, 40), "of Year Value for the current year only.");
  EXPECT_EQ(text(11, 18, 39), "Enter the dollar value and press ENTER.");
  EXPECT_EQ(attr(11, 51), kNormal);
  EXPECT_EQ(text(13, 29, 11), "[000200000]");
  EXPECT_EQ(cursor(), std::make_pair(13, 39));  // right after the digits, where new ones come in
}

struct YearCase {
  const char* name;
  int year;
  const char* typed;
  std::size_t changed;  // the record that gets the typed value
  const char* stored;   // its bytes 4-12 afterwards
};

class AnalysisYearTest : public AnalysisUpdateTest, public ::testing::WithParamInterface<YearCase> {};

TEST_P(AnalysisYearTest, OnlyTheFirstRecordOfTheCurrentYearChanges) {
  const YearCase& c = GetParam();
  // This overrides the date set in SetUp. 2024 selects record 0 and 2026 selects record 3.
  screen_.set_today({c.year, 1, 15});
  run_with_keys("A\r" + std::string(c.typed) + "\r");

  std::vector<std::string> expected = kRecords;
  // The value occupies bytes 4-12, offset 4 and length 9, of the expected copy.
  expected[c.changed].replace(4, 9, c.stored);
  EXPECT_TRUE(update_menu_shown());
  EXPECT_EQ(file("ANALS.DAT"), analysis_file(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Years, AnalysisYearTest,
    ::testing::Values(YearCase{"FirstRecord", 2024, "000123456", 0, "000123456"},
                      YearCase{"FirstOfTwoOfTheYear", 2025, "987654321", 1, "987654321"},
                      YearCase{"LastRecord", 2026, "000000007", 3, "000000007"},
                      YearCase{"SameValueAgain", 2025, "", 1, "000200000"},
                      YearCase{"ShortValueComesInFromTheRight", 2025, "4000000", 1, "004000000"},
                      YearCase{"NoDigitBeyondTheNinthIsTaken", 2025, "1234567890", 1, "123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

// 2030 has no record, so the message appears and the file must compare byte for byte with the
// original.
TEST_F(AnalysisUpdateTest, AYearNotInTheFileIsToldAndNothingIsWritten) {
  screen_.set_today({2030, 1, 1});
  run_with_keys("A\r");
  EXPECT_EQ(text(10, 20, 26), "Requested Year not in File");
  EXPECT_EQ(text(12, 20, 35), "Assure System Date is current year.");
  EXPECT_EQ(text(16, 25, 32), "Press the ENTER key to continue.");

  // The extra ENTER dismisses the message and returns to the update menu.
  run_with_keys("A\r\r");
  EXPECT_TRUE(update_menu_shown());
  EXPECT_EQ(file("ANALS.DAT"), analysis_file(kRecords));
}

// An ANALS.DAT that is a directory is there for the presence check but
// cannot be opened.
TEST_F(AnalysisUpdateTest, AnOpenThatFailsIsToldAndTheMenuComesBack) {
  fs::remove("ANALS.DAT");
  fs::create_directories("ANALS.DAT/inside");
  run_with_keys("A\r");
  // Status "30" is the one expected for the failed open.
  expect_file_failure("The file could not be opened.", "ANALS.DAT", "30");

  run_with_keys("A\r\r");
  EXPECT_TRUE(update_menu_shown());
}

TEST_F(AnalysisUpdateTest, ARewriteThatFailsIsShownAsNotSaved) {
  const std::string keys = "A\r000123456\r";
  // FileFault::no_write makes the rewrite fail. The status shown must be the one fault_status
  // gives for that fault, and the file must stay unchanged.
  run_with_keys(keys, FileFault::no_write);
  expect_file_failure("The record was NOT saved.", "ANALS.DAT",
                      testing_support::fault_status(FileFault::no_write));
  EXPECT_EQ(file("ANALS.DAT"), analysis_file(kRecords));

  // With one more ENTER the message is dismissed and the update menu is expected.
  run_with_keys(keys, FileFault::no_write, "\r");
  EXPECT_TRUE(update_menu_shown());
}

}  // namespace
