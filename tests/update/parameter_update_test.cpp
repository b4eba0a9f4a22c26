// The parameter file update: POSPAR.DAT read into its seven working copies,
// the parameter and company details screens, and the file written afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "update/support/headless_update_run.h"
#include "update/support/record_bytes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileFault;
using testing_support::kDelete;
using testing_support::kDown;
using testing_support::kRight;
using testing_support::kTab;
using testing_support::kUp;
using testing_support::padded;

// Records whose bytes beyond the kept ones are not blank, so that a save
// shows which bytes it carries.
const std::string kShop =
    std::string("1") + "06500" + "2" + "COM1" + "carried bytes 11 to 32" + std::string(47, '!');
std::string quarter(char type, const char* beginning, const char* ending) {
  return std::string(1, type) + "12345678" + "87654321" + beginning + ending + std::string(51, '#');
}
const std::string kFirstQuarter = quarter('2', "250101", "250331");
const std::string kSecondQuarter = quarter('3', "250401", "250630");
const std::string kThirdQuarter = quarter('4', "250701", "250930");
const std::string kFourthQuarter = quarter('5', "251001", "251231");
const std::string kCompanyName =
    "6" + padded("Main Street Mercantile", 39) + padded("214 Main Street", 39) + "Z";
const std::string kCompanyCity =
    "7" + padded("Burlington, VT 05401", 40) + "(802) 555-0142" + padded("carried bytes 55-79", 25);

std::string lines(std::initializer_list<std::string> records) {
  std::string file;
  for (const std::string& record : records) file += record + "\r\n";
  return file;
}

// A record as the save writes it: its kept bytes, then blanks.
std::string saved(const std::string& record, std::size_t kept) {
  return padded(record.substr(0, kept), 80) + "\r\n";
}

const std::string kComplete =
    lines({kShop, kFirstQuarter, kSecondQuarter, kThirdQuarter, kFourthQuarter, kCompanyName, kCompanyCity});
const std::string kCompleteSaved = saved(kShop, 33) + saved(kFirstQuarter, 29) + saved(kSecondQuarter, 29) +
                                   saved(kThirdQuarter, 29) + saved(kFourthQuarter, 29) +
                                   saved(kCompanyName, 80) + saved(kCompanyCity, 80);

// The working copies as the program starts with them.
const std::string kStartShop = saved("1000001", 7);
std::string start_quarter(char type) { return saved(type + std::string(28, '0'), 29); }
const std::string kStartCompanyName = saved("6", 1);
const std::string kStartCompanyCity = saved("7", 1);

// E in the enter field of a screen, from its first field, then ENTER.
const std::string kConfirm = kUp + "E\r";

class ParameterUpdateTest : public testing_support::HeadlessUpdateRun {};

struct ReadingCase {
  const char* name;
  std::optional<std::string> file;  // none: POSPAR.DAT is missing
  bool shows_screens;
  std::string after_save;
  // The file of an earlier visit in the same run, confirmed on both screens.
  std::optional<std::string> earlier = std::nullopt;
};

class ParameterReadingTest : public ParameterUpdateTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ParameterReadingTest, SaveWritesTheCopiesThatTheReadingLeft) {
  const ReadingCase& c = GetParam();
  const auto put_file = [&] {
    if (c.file) write_file("POSPAR.DAT", *c.file);
    if (!c.file) fs::remove("POSPAR.DAT");
  };
  const std::string visit = "P\r" + (c.shows_screens ? kConfirm + kConfirm : "");
  std::string earlier_visit;
  if (c.earlier) {
    write_file("POSPAR.DAT", *c.earlier);
    earlier_visit = "P\r" + kConfirm + kConfirm;
    screen_.when_keys_left(visit.size() - 1, put_file);  // once the P of this visit is read
  } else {
    put_file();
  }
  run_with_keys(earlier_visit + visit);
  EXPECT_TRUE(update_menu_shown()) << line(6);
  EXPECT_EQ(file("POSPAR.DAT"), c.after_save);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParameterReadingTest,
    ::testing::Values(
        ReadingCase{"Complete", kComplete, true, kCompleteSaved},
        ReadingCase{"Empty", "", false,
                    kStartShop + start_quarter('2') + start_quarter('3') + start_quarter('4') +
                        start_quarter('5') + kStartCompanyName + kStartCompanyCity},
        ReadingCase{"Missing", std::nullopt, true,
                    kStartShop + start_quarter('2') + start_quarter('3') + start_quarter('4') +
                        start_quarter('5') + kStartCompanyName + kStartCompanyCity},
        ReadingCase{"EndingBeforeTypeSeven",
                    lines({kShop, kFirstQuarter, kSecondQuarter, kThirdQuarter, kFourthQuarter}), false,
                    saved(kShop, 33) + saved(kFirstQuarter, 29) + saved(kSecondQuarter, 29) +
                        saved(kThirdQuarter, 29) + saved(kFourthQuarter, 29) + kStartCompanyName +
                        kStartCompanyCity},
        ReadingCase{"UnknownTypeBeforeSeven",
                    lines({kShop, kFirstQuarter, kSecondQuarter, "8" + kThirdQuarter.substr(1),
                           kFourthQuarter, kCompanyName, kCompanyCity}),
                    true,
                    saved(kShop, 33) + saved(kFirstQuarter, 29) + saved(kSecondQuarter, 29) +
                        start_quarter('4') + start_quarter('5') + kStartCompanyName + kStartCompanyCity},
        ReadingCase{"EndingBeforeTypeSevenAfterAnEarlierVisit",
                    lines({kShop, kFirstQuarter, kSecondQuarter, kThirdQuarter, kFourthQuarter}), false,
                    kCompleteSaved,
                    lines({kShop, kFirstQuarter, kSecondQuarter, kThirdQuarter, kFourthQuarter, kCompanyName,
                           kCompanyCity})},
        ReadingCase{"MissingAfterAnEarlierVisit", std::nullopt, true, kCompleteSaved, kComplete},
        ReadingCase{"RepeatedTypes",
                    lines({kShop, quarter('2', "240101", "240331"), kFirstQuarter, kSecondQuarter,
                           kThirdQuarter, kFourthQuarter, kCompanyName, kCompanyCity, kShop}),
                    true, kCompleteSaved}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterUpdateTest, ScreensShowTheFileWhereTheirTablesPlaceIt) {
  write_file("POSPAR.DAT", kComplete);
  run_with_keys("P\r");
  EXPECT_EQ(text(3, 6, 1), "\xC9");
  EXPECT_EQ(text(20, 74, 1), "\xBC");
  EXPECT_EQ(text(4, 7, 26), "[N] (R)eturn to Main Menu?");
  EXPECT_EQ(attr(4, 12), kHighlighted);
  EXPECT_EQ(text(4, 59, 15), "Print Copies of");
  EXPECT_EQ(text(5, 13, 59), "Cash Drawer Port [COM1]   Sales Tax [.06500]   Receipts [2]");
  EXPECT_EQ(text(7, 41, 27), "YYMMDD               YYMMDD");
  EXPECT_EQ(text(8, 15, 54), "1st Qtr - Beginning Date [250101] Ending Date [250331]");
  EXPECT_EQ(text(11, 15, 54), "2nd Qtr - Beginning Date [250401] Ending Date [250630]");
  EXPECT_EQ(text(14, 15, 54), "3rd Qtr - Beginning Date [250701] Ending Date [250930]");
  EXPECT_EQ(text(17, 15, 54), "4th Qtr - Beginning Date [251001] Ending Date [251231]");
  EXPECT_EQ(text(19, 50, 16), "(E)nter Data [N]");
  EXPECT_EQ(attr(19, 51), kHighlighted);
  EXPECT_EQ(cursor(), std::make_pair(4, 8));

  run_with_keys("P\r" + kConfirm);
  EXPECT_EQ(text(4, 4, 1), "\xC9");
  EXPECT_EQ(text(20, 76, 1), "\xBC");
  EXPECT_EQ(text(5, 7, 68), "Complete this Screen ONLY if you are not using pre-printed receipts.");
  EXPECT_EQ(attr(5, 28), kHighlighted);
  EXPECT_EQ(attr(5, 32), kNormal);
  EXPECT_EQ(text(7, 7, 26), "[N] (R)eturn to Main Menu?");
  EXPECT_EQ(text(11, 13, 58), "Company Name     [" + padded("Main Street Mercantile", 39) + "]");
  EXPECT_EQ(text(13, 10, 61), "Company Address     [" + padded("214 Main Street", 39) + "]");
  EXPECT_EQ(text(15, 7, 65), "Company City/State/Zip [" + padded("Burlington, VT 05401", 40) + "]");
  EXPECT_EQ(text(17, 10, 40), "Company Telephone       [(802) 555-0142]");
  EXPECT_EQ(text(19, 53, 11), "(E)nter [N]");
  EXPECT_EQ(attr(19, 54), kHighlighted);
}

TEST_F(ParameterUpdateTest, WhatIsTypedIsWrittenToItsBytes) {
  write_file("POSPAR.DAT", kComplete);
  // The enter field first (Up from the first field), then from the return
  // field on: cash drawer port, sales tax, receipts and the eight dates,
  // each full and so passing on to the next.
  const std::string parameter_keys = kUp + "E" + kDown + "N" + "LPT1" + "07250" + "3" + "999999" + "250330" +
                                     "250402" + "250629" + "250702" + "250929" + "251002" + "251230" + "\r";
  const std::string company_keys = kUp + "E" + kDown + kDown + "Corner Shop" + kTab + "9 Elm Street" + kTab +
                                   "Essex, VT 05452" + kTab + "(802) 555-0199\r";
  run_with_keys("P\r" + parameter_keys + company_keys);

  EXPECT_TRUE(update_menu_shown());
  EXPECT_EQ(
      file("POSPAR.DAT"),
      saved(std::string("1") + "07250" + "3" + "LPT1" + "carried bytes 11 to 32", 33) +
          saved(quarter('2', "999999", "250330"), 29) + saved(quarter('3', "250402", "250629"), 29) +
          saved(quarter('4', "250702", "250929"), 29) + saved(quarter('5', "251002", "251230"), 29) +
          saved("6" + padded("Corner Shop", 39) + padded("9 Elm Street", 39) + "Z", 80) +
          saved("7" + padded("Essex, VT 05452", 40) + "(802) 555-0199" + padded("carried bytes 55-79", 25),
                80));
}

// Delete and Backspace in the sales tax put a zero where they act: no digit
// moves, so no key can scale the rate tenfold.
TEST_F(ParameterUpdateTest, DeleteAndBackspaceInTheSalesTaxNeverMoveADigit) {
  const std::string to_sales_tax = kUp + "E" + kDown + kDown + kDown;
  for (const auto& [keys, rate] :
       {std::pair{kRight + kDelete, "00500"}, std::pair{kRight + kRight + "\b", "00500"},
        std::pair{kRight + kRight + kDelete, "06000"}}) {
    SCOPED_TRACE(rate);
    write_file("POSPAR.DAT", kComplete);
    run_with_keys("P\r" + to_sales_tax + keys + "\r" + kConfirm);
    EXPECT_EQ(file("POSPAR.DAT").substr(0, 7), std::string("1") + rate + "2");
  }
}

struct InvalidEnterCase {
  const char* name;
  std::string keys;  // from the update menu to an ENTER with "N" in an enter field
  int line;          // where the screen shows what was typed on it
  int column;
  const char* typed;
};

class InvalidEnterTest : public ParameterUpdateTest,
                         public ::testing::WithParamInterface<InvalidEnterCase> {};

TEST_P(InvalidEnterTest, ShowsTheBoxThenTheSameScreenAsTyped) {
  const InvalidEnterCase& c = GetParam();
  write_file("POSPAR.DAT", kComplete);
  run_with_keys(c.keys);
  EXPECT_EQ(text(7, 17, 1), "\xC9");
  EXPECT_EQ(text(16, 59, 1), "\xBC");
  EXPECT_EQ(text(9, 20, 37), "Invalid Character in the ENTER field.");
  EXPECT_EQ(text(11, 25, 28), "Check the data and resubmit.");
  EXPECT_EQ(text(14, 26, 24), "Press ENTER to Continue.");
  EXPECT_EQ(attr(14, 32), kHighlighted);
  EXPECT_EQ(cursor(), std::make_pair(14, 50));

  run_with_keys(c.keys + "\r");
  EXPECT_EQ(text(c.line, c.column, static_cast<int>(std::strlen(c.typed))), c.typed);
  EXPECT_EQ(file("POSPAR.DAT"), kComplete);
}

INSTANTIATE_TEST_SUITE_P(Screens, InvalidEnterTest,
                         ::testing::Values(InvalidEnterCase{"Parameter", "P\rNLPT1\r", 5, 31, "LPT1"},
                                           InvalidEnterCase{"CompanyDetails",
                                                            "P\r" + kConfirm + kDown + "Corner Shop\r", 11,
                                                            31, "Corner Shop"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReturnCase {
  const char* name;
  std::string keys;              // from the update menu to an R in a return field
  const char* parameter_return;  // what the parameter screen's return field shows on the next visit
};

class ReturnTest : public ParameterUpdateTest, public ::testing::WithParamInterface<ReturnCase> {};

// The next visit reads the file again: what was typed before the return is
// not shown, and the return field used still holds R.
TEST_P(ReturnTest, LeavesTheFileAsItWas) {
  const ReturnCase& c = GetParam();
  write_file("POSPAR.DAT", kComplete);
  run_with_keys(c.keys);
  EXPECT_TRUE(update_menu_shown());
  EXPECT_EQ(file("POSPAR.DAT"), kComplete);

  run_with_keys(c.keys + "P\r");
  EXPECT_EQ(text(4, 8, 1), c.parameter_return);
  EXPECT_EQ(text(5, 31, 4), "COM1");
  EXPECT_EQ(file("POSPAR.DAT"), kComplete);
}

INSTANTIATE_TEST_SUITE_P(Screens, ReturnTest,
                         ::testing::Values(ReturnCase{"FromTheParameterScreen", "P\rRLPT1\r", "R"},
                                           ReturnCase{"FromTheCompanyDetailsScreen",
                                                      "P\r" + kUp + "E" + kDown + "NLPT1\rR\r", "N"}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a save both enter fields hold E, so ENTER on both screens saves again.
TEST_F(ParameterUpdateTest, ASecondVisitShowsWhatTheFirstSaveWrote) {
  write_file("POSPAR.DAT", kComplete);
  const std::string first_visit = "P\r" + kUp + "E" + kDown + "N" + "LPT1" + "07250\r" + kConfirm;
  run_with_keys(first_visit);
  const std::string after_first_save = file("POSPAR.DAT");
  ASSERT_EQ(after_first_save.substr(0, 11), "1072502LPT1");

  run_with_keys(first_visit + "P\r");
  EXPECT_EQ(text(5, 31, 4), "LPT1");
  EXPECT_EQ(text(5, 50, 6), ".07250");
  EXPECT_EQ(text(19, 64, 1), "E");

  run_with_keys(first_visit + "P\r\r\r");
  EXPECT_TRUE(update_menu_shown());
  EXPECT_EQ(file("POSPAR.DAT"), after_first_save);
}

class FailedSaveTest : public ParameterUpdateTest, public ::testing::WithParamInterface<FileFault> {};

// The fault comes with the ENTER that confirms the second screen.
TEST_P(FailedSaveTest, IsToldAndLeavesTheOldFileWhole) {
  write_file("POSPAR.DAT", kComplete);
  run_with_keys("P\r" + kUp + "E" + kDown + "NLPT1\r" + kConfirm, GetParam());
  expect_file_failure("The parameters were NOT saved.", "POSPAR.DAT",
                      testing_support::fault_status(GetParam()));
  EXPECT_EQ(file("POSPAR.DAT"), kComplete);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shop_.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"POSPAR.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedSaveTest, ::testing::Values(FileFault::no_open, FileFault::no_write),
                         [](const auto& info) {
                           return std::string(testing_support::fault_name(info.param));
                         });

// Only a missing file is made anew from the working copies.
TEST_F(ParameterUpdateTest, AFileThatCannotBeReadIsToldAndNeverWrittenOver) {
  fs::create_directory("POSPAR.DAT");
  run_with_keys("P\r");
  expect_file_failure("The file could not be opened.", "POSPAR.DAT", "30");

  run_with_keys("P\r\r");
  EXPECT_TRUE(update_menu_shown());
  EXPECT_TRUE(fs::is_directory("POSPAR.DAT"));
  EXPECT_TRUE(fs::is_empty("POSPAR.DAT"));
}

}  // namespace
