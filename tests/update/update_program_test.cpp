/*
 * Runs the update program headlessly on scripted keystrokes, then checks the 80-column screen
 * cells, their attributes, the cursor and the exit status. It also calls the search-bound,
 * control-record, date and fatal-error helpers directly. Each TEST_F starts a run through
 * HeadlessUpdateRun's run_with_keys and reads back the result with line, text and attr.
 */
#include "update/update_program.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/headless.h"
#include "update/key_search.h"
#include "update/support/headless_update_run.h"
#include "update/working_values.h"

using platform::ProgramExit;

namespace {

// An empty fixture that gives the HeadlessUpdateRun helpers a test name; FilePresenceTest builds
// on it.
class UpdateProgramTest : public testing_support::HeadlessUpdateRun {};

TEST_F(UpdateProgramTest, UpdateMenuIsDrawnAsItsTableSays) {
  // With no keys, the menu is drawn and left waiting, so what follows checks the first frame.
  run_with_keys("");
  EXPECT_EQ(line(3), std::string(80, ' '));
  // The frame spans columns 11 to 65: 10 leading spaces, one corner, 53 edge bytes, another corner
  // and 15 trailing spaces make 80 columns.
  EXPECT_EQ(line(4), std::string(10, ' ') + "\xC9" + std::string(53, '\xCD') + "\xBB" + std::string(15, ' '));
  EXPECT_EQ(line(20),
            std::string(10, ' ') + "\xC8" + std::string(53, '\xCD') + "\xBC" + std::string(15, ' '));
  // Rows 5 to 19 carry the side edges in columns 11 and 65.
  for (int l = 5; l <= 19; ++l) {
    EXPECT_EQ(text(l, 11, 1), "\xBA") << l;
    EXPECT_EQ(text(l, 65, 1), "\xBA") << l;
  }
  EXPECT_EQ(text(6, 14, 13), "Selection [ ]");
  EXPECT_EQ(text(6, 46, 11), "UPDATE MENU");
  EXPECT_EQ(text(8, 27, 27), "Change the (P)arameter File");
  EXPECT_EQ(text(10, 21, 36), "Change a Record in the (V)endor File");
  EXPECT_EQ(text(12, 21, 39), "Change a Record in the (I)nventory File");
  EXPECT_EQ(text(14, 23, 35), "Change a Record in the (S)taff File");
  EXPECT_EQ(text(16, 15, 48), "Change a Record in the Inventory (A)nalysis File");
  EXPECT_EQ(text(18, 30, 17), "(E)nd the Program");

  // Each hot cell is a bracketed letter. "Change the (" is 12 characters from column 27, which
  // puts P at 39. Row 16 also expects columns 63, 64 and 66, past the end of its text, to be
  // highlighted.
  const std::pair<int, int> hot[] = {{8, 39},  {10, 45}, {12, 45}, {14, 47}, {16, 49},
                                     {18, 31}, {16, 63}, {16, 64}, {16, 66}};
  for (auto [l, c] : hot) EXPECT_EQ(attr(l, c), kHighlighted) << l << "," << c;
  // Column 48 is the bracket before A, 65 is the frame edge, 10 is outside the frame and 25 is the
  // selection field; all of them stay normal.
  EXPECT_EQ(attr(16, 48), kNormal);
  EXPECT_EQ(attr(16, 65), kNormal);
  EXPECT_EQ(attr(16, 10), kNormal);
  EXPECT_EQ(attr(6, 25), kNormal);
  // The cursor waits in the selection field.
  EXPECT_EQ(screen_.presented_cursor_row(), 5);
  // text and attr count from 1 and the presented cursor counts from 0, so (5, 24) is row 6, column
  // 25: the blank between the selection brackets.
  EXPECT_EQ(screen_.presented_cursor_col(), 24);
}

TEST_F(UpdateProgramTest, UnknownLetterStaysInTheFieldAndAFunctionLeavesItBlank) {
  // An unrecognised letter stays showing in the field and the menu remains up.
  run_with_keys("X\r");
  EXPECT_EQ(text(6, 25, 1), "X");
  EXPECT_EQ(text(6, 46, 11), "UPDATE MENU");
}

TEST_F(UpdateProgramTest, TakenLetterLeavesTheFieldBlank) {
  run_with_keys("X\rv\rr\r");  // the vendor request box, left at once by R
  // After a real function returns, the field is cleared even though X was typed before it.
  EXPECT_EQ(text(6, 25, 1), " ");
  EXPECT_EQ(text(6, 46, 11), "UPDATE MENU");
}

TEST_F(UpdateProgramTest, EndClosesAndShowsTheEndMessage) {
  // A normal end exits with 0 and blanks every row except 10.
  const int status = run_with_keys("e\r");
  EXPECT_EQ(status, 0);
  for (int l = 1; l <= 25; ++l) {
    if (l == 10) continue;
    EXPECT_EQ(line(l), std::string(80, ' ')) << l;
  }
  // 27 + 24 + 29 columns centre the message in 80.
  EXPECT_EQ(line(10), std::string(27, ' ') + "END OF UPDATE PROCEDURES" + std::string(29, ' '));
  EXPECT_EQ(screen_.presented_cursor_row(), 14);  // below the message
}

// The file whose absence or emptiness is checked, the menu letter that reaches it, whether to
// create it and with what content, and the test instance name.
struct PresenceCase {
  const char* name;
  const char* letter;
  bool create;
  const char* content;
  const char* case_name;
};

class FilePresenceTest : public UpdateProgramTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(FilePresenceTest, MissingOrEmptyFileGivesTheMessageAndItsStatus) {
  const PresenceCase& c = GetParam();
  // Missing cases write nothing; Empty cases write an empty file.
  if (c.create) write_file(c.name, c.content);
  run_with_keys(std::string(c.letter) + "\r");
  std::string padded = c.name;
  // The name fills an 11-column field, so STAFF.DAT is expected with two trailing spaces.
  padded.resize(11, ' ');
  EXPECT_EQ(text(10, 20, 11), padded);
  EXPECT_EQ(text(12, 15, 20), "File is not present,");
  EXPECT_EQ(text(14, 20, 38), "Exit this program and Initialize File.");
  EXPECT_EQ(text(18, 40, 24), "Press ENTER to Continue.");

  // This run answers the message with Enter and ends with E. An empty file leaves status 0, but a
  // missing one gives ENOENT even though the program ends normally.
  const int status = run_with_keys(std::string(c.letter) + "\r\re\r");
  EXPECT_EQ(status, c.create ? 0 : ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Files, FilePresenceTest,
                         ::testing::Values(PresenceCase{"STAFF.DAT", "S", false, "", "StaffMissing"},
                                           PresenceCase{"STAFF.DAT", "s", true, "", "StaffEmpty"},
                                           PresenceCase{"ANALS.DAT", "A", false, "", "AnalysisMissing"},
                                           PresenceCase{"ANALS.DAT", "a", true, "", "AnalysisEmpty"}),
                         [](const auto& info) { return std::string(info.param.case_name); });

TEST_F(UpdateProgramTest, PresentFileGoesAheadAndALaterMissingOneDoesNot) {
  // Any 140 bytes count as a present staff file here.
  write_file("STAFF.DAT", std::string(140, '1'));
  run_with_keys("S\r");
  EXPECT_EQ(text(8, 44, 20), "STAFF REQUEST SCREEN");

  // Staff, back with R, then Analysis with no ANALS.DAT: the earlier success does not stop the
  // missing file from setting ENOENT.
  const int status = run_with_keys("S\rR\rA\r\re\r");
  EXPECT_EQ(status, ENOENT);
}

TEST_F(UpdateProgramTest, ControlRecordThatIsNotTwelveDigitsIsReported) {
  // Ten digits instead of twelve is reported before the menu appears, and Enter dismisses it.
  write_file("VCTRL.DAT", "0000010000\r\n");
  run_with_keys("");
  EXPECT_EQ(text(10, 20, 9), "VCTRL.DAT");
  EXPECT_EQ(text(18, 40, 24), "Press ENTER to Continue.");

  run_with_keys("\r");
  EXPECT_EQ(text(6, 46, 11), "UPDATE MENU");
}

TEST(SearchBounds, AreDerivedByAnUnsignedSixDigitSubtraction) {
  struct Case {
    const char* record;
    const char* low;
    const char* high;
  };
  // Low is the record's first six characters and high is its last six minus one. The difference
  // loses its sign, so 000000 − 1 stores 000001; blank or empty records count as zero and keep a
  // blank low.
  const Case cases[] = {
      {"000001000013", "000001", "000012"},
      {"000001000001", "000001", "000000"},
      {"000000000000", "000000", "000001"},
      {"            ", "      ", "000001"},
      {"", "      ", "000001"},
      {"000001999999", "000001", "999998"},
  };
  for (const Case& c : cases) {
    const update::SearchBounds bounds = update::derive_search_bounds(c.record);
    EXPECT_EQ(bounds.low, c.low) << c.record;
    EXPECT_EQ(bounds.high, c.high) << c.record;
  }
}

TEST(SearchBounds, OnlyTwelveDigitsMakeAValidControlRecord) {
  EXPECT_TRUE(update::is_valid_control_record("000001000013"));
  // Trailing spaces, a letter and eleven digits are each rejected.
  EXPECT_FALSE(update::is_valid_control_record("0000010000  "));
  EXPECT_FALSE(update::is_valid_control_record("00000100001A"));
  EXPECT_FALSE(update::is_valid_control_record("00000100001"));
}

TEST(CurrentDate, KeepsATwoDigitYear) {
  EXPECT_EQ(update::date_yymmdd({1999, 12, 31}), "991231");
  EXPECT_EQ(update::date_yymmdd({2000, 1, 2}), "000102");
  EXPECT_EQ(update::date_yymmdd({2024, 6, 30}), "240630");
  // Only the year modulo 100 is kept, so 2100 and 2000 give the same prefix.
  EXPECT_EQ(update::date_yymmdd({2100, 3, 4}), "000304");
}

}  // namespace

namespace {

// Calls fatal_file_error outside a run and catches the ProgramExit it throws.
TEST_F(UpdateProgramTest, FatalFileErrorShowsTheLineAndStopsWithAFailureStatus) {
  update::WorkingValues values;
  update::DataFile& vend = values.files.vend;
  vend.set_relative_record_number(1);
  vend.read_by_number();  // VEND.DAT is not open in this empty directory
  // Reading the unopened file leaves status 47, which the message below repeats.
  ASSERT_EQ(vend.status_copy(), "47");

  int status = 0;
  try {
    values.fatal_file_error(update::fatal::vendor_read, vend);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_NE(status, 0);
  // The screen is cleared and the message is written on row 2 from column 10; every later row is
  // blank.
  EXPECT_EQ(line(2), std::string(9, ' ') + "READ ERROR ON VENDOR-FILE - STATUS = 47" + std::string(32, ' '));
  for (int l = 3; l <= 25; ++l) EXPECT_EQ(line(l), std::string(80, ' ')) << l;
}

}  // namespace
