// The staff update: a member found by Personal ID from the first record of
// STAFF.DAT on, and the names rewritten in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update/support/headless_update_run.h"
#include "update/support/record_bytes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileFault;
using testing_support::kTab;
using testing_support::kUp;
using testing_support::padded;

// A record whose twelve amounts and last two bytes differ from member to
// member, so that a rewrite shows which bytes it carries.
std::string staff_record(const std::string& id, const std::string& first, const std::string& last,
                         char digit) {
  std::string record = id + padded(first, 12) + padded(last, 15);
  for (int month = 0; month < 12; ++month) record += (month % 3 == 0 ? "-" : "+") + std::string(8, digit);
  return record + digit + "Z";
}

const std::vector<std::string> kStaff = {
    staff_record("101", "Margaret", "Holloway", '1'),
    staff_record("102", "Daniel", "Okafor", '2'),
    staff_record("103", "Rosa", "Delgado", '3'),
    staff_record("103", "Rosalind", "Second", '4'),
};

std::string staff_file(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) file += record;
  return file;
}

const std::string kNewNames = padded("Danny", 12) + padded("O'Kafor-Smith", 15);

class StaffUpdateTest : public testing_support::HeadlessUpdateRun {
 protected:
  void SetUp() override {
    HeadlessUpdateRun::SetUp();
    write_file("STAFF.DAT", staff_file(kStaff));
  }

  std::string requested_id() const { return text(11, 46, 3); }
};

TEST_F(StaffUpdateTest, FormsAreDrawnAsTheirTablesPlaceThem) {
  run_with_keys("S\r");
  EXPECT_EQ(text(7, 18, 1), "\xC9");
  EXPECT_EQ(text(14, 65, 1), "\xBC");
  EXPECT_EQ(text(8, 44, 20), "STAFF REQUEST SCREEN");
  for (int column : {20, 38, 41, 43}) EXPECT_EQ(attr(8, column), kHighlighted) << column;
  for (int column : {39, 40, 44}) EXPECT_EQ(attr(8, column), kNormal) << column;
  EXPECT_EQ(text(9, 20, 26), "[N] (R)eturn to Main Menu?");
  EXPECT_EQ(attr(9, 25), kHighlighted);
  EXPECT_EQ(text(11, 33, 16), "Personal ID  000");
  EXPECT_EQ(text(13, 32, 24), "Press ENTER to continue.");
  EXPECT_EQ(attr(13, 38), kHighlighted);
  EXPECT_EQ(cursor(), std::make_pair(9, 21));

  run_with_keys("S\rN101\r");
  EXPECT_EQ(text(6, 15, 1), "\xC9");
  EXPECT_EQ(text(15, 62, 1), "\xBC");
  EXPECT_EQ(text(7, 41, 20), "UPDATE STAFF RECORDS");
  EXPECT_EQ(attr(7, 30), kHighlighted);
  EXPECT_EQ(attr(7, 40), kHighlighted);
  EXPECT_EQ(text(10, 24, 26), "Personal ID Number   [101]");
  EXPECT_EQ(text(12, 24, 25), "First Name [Margaret    ]");
  EXPECT_EQ(text(13, 25, 27), "Last Name [Holloway       ]");
}

// What would be typed into the Personal ID could never be stored, so the
// cursor never goes there.
TEST_F(StaffUpdateTest, ThePersonalIdIsShownButNotTypedInto) {
  run_with_keys("S\rN101\r");
  EXPECT_EQ(cursor(), std::make_pair(12, 36));
  run_with_keys("S\rN101\r" + kUp);
  EXPECT_EQ(cursor(), std::make_pair(13, 36));
}

struct FoundCase {
  const char* name;
  std::vector<std::string> ids;      // searched one after the other in one visit
  std::vector<std::size_t> changed;  // the record each search changes
  std::string typed = kNewNames;     // on each update form
  std::string names = kNewNames;     // bytes 3-29 of each record changed
};

class StaffFoundTest : public StaffUpdateTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(StaffFoundTest, OnlyTheNamesOfTheFirstRecordWithTheIdChange) {
  const FoundCase& c = GetParam();
  std::string keys = "S\r";
  for (const std::string& id : c.ids) keys += "N" + id + "\r" + c.typed + "\r";
  run_with_keys(keys);

  std::vector<std::string> expected = kStaff;
  for (std::size_t record : c.changed) expected[record].replace(3, c.names.size(), c.names);
  EXPECT_EQ(file("STAFF.DAT"), staff_file(expected));
  // The request form is ready for the next member.
  EXPECT_EQ(text(9, 21, 1), "N");
  EXPECT_EQ(requested_id(), "000");
}

INSTANTIATE_TEST_SUITE_P(Ids, StaffFoundTest,
                         ::testing::Values(FoundCase{"OneRecord", {"102"}, {1}},
                                           FoundCase{"FirstOfTwo", {"103"}, {2}},
                                           FoundCase{"EachSearchFromTheFirstRecord", {"103", "101"}, {2, 0}},
                                           FoundCase{"ShorterNamesOverLongerOnes",
                                                     {"101"},
                                                     {0},
                                                     "Maggie" + kTab + "Hall",
                                                     padded("Maggie", 12) + padded("Hall", 15)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StaffUpdateTest, AnIdNotOnFileShowsTheBoxAndIsKept) {
  run_with_keys("S\rN999\r");
  EXPECT_EQ(text(10, 20, 1), "\xC9");
  EXPECT_EQ(text(18, 63, 1), "\xBC");
  EXPECT_EQ(text(12, 28, 26), "Personal ID 999 not found.");
  EXPECT_EQ(text(14, 24, 36), "Verify the number before reentering.");
  EXPECT_EQ(text(16, 29, 24), "Press ENTER to continue.");
  EXPECT_EQ(attr(16, 35), kHighlighted);
  EXPECT_EQ(cursor(), std::make_pair(16, 53));

  // A short ID comes in from the right, typed right after S and ENTER.
  run_with_keys("S\r5\r");
  EXPECT_EQ(text(12, 28, 26), "Personal ID 005 not found.");

  // Back to the menu by a lower-case r, and S again.
  run_with_keys("S\rN999\r\rr\rS\r");
  EXPECT_EQ(requested_id(), "999");
  EXPECT_EQ(file("STAFF.DAT"), staff_file(kStaff));
}

// A STAFF.DAT that is a directory is there for the presence check but cannot
// be opened. The search ends; the request form comes back with the ID still
// there.
TEST_F(StaffUpdateTest, AnOpenThatFailsIsToldAndEndsTheSearch) {
  fs::remove("STAFF.DAT");
  fs::create_directories("STAFF.DAT/inside");
  run_with_keys("S\rN102\r");
  expect_file_failure("The file could not be opened.", "STAFF.DAT", "30");

  run_with_keys("S\rN102\r\r");
  EXPECT_EQ(text(8, 44, 20), "STAFF REQUEST SCREEN");
  EXPECT_EQ(requested_id(), "102");
}

TEST_F(StaffUpdateTest, ARewriteThatFailsIsShownAsNotSaved) {
  const std::string keys = "S\rN102\r" + kNewNames + "\r";
  run_with_keys(keys, FileFault::no_write);
  expect_file_failure("The record was NOT saved.", "STAFF.DAT",
                      testing_support::fault_status(FileFault::no_write));
  EXPECT_EQ(file("STAFF.DAT"), staff_file(kStaff));

  run_with_keys(keys, FileFault::no_write, "\r");
  EXPECT_EQ(text(8, 44, 20), "STAFF REQUEST SCREEN");
  EXPECT_EQ(requested_id(), "102");
}

}  // namespace
