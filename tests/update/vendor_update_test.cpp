// The vendor update, run through the whole program on a small shop.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "update/support/headless_update_run.h"
#include "update/support/key_bytes.h"
#include "update/support/record_bytes.h"

namespace {

using testing_support::changed;
using testing_support::FileSizeLimit;
using testing_support::kEnter;
using testing_support::kTab;
using testing_support::padded;
using testing_support::tabs;

std::string vendor(std::string_view code, std::string_view name, std::string_view zip,
                   std::string_view tail) {
  return std::string(code) + padded(name, 20) + padded("45 Mill Street", 30) + padded("Providence", 15) +
         "RI" + std::string(zip) + "4015550187" + std::string(tail);
}

// VEND.DAT: vendor 123 in slot 1, an empty slot 2, vendor 1050 in slot 3,
// and slot 4 with a damaged marker. The key file names all four slots.
const std::string kVendor123 = vendor("00000123", "Brightline Pens", "02903    ", "ABCDEF");
const std::string kVendor1050 = vendor("00001050", "Acme Paper Supply", "454021234", "000000");
const std::string kEmptySlot = std::string(100, ' ') + std::string("\r\0", 2);
const std::string kVendFile = kVendor123 + "\r\n" + kEmptySlot + kVendor1050 + "\r\n" + kVendor1050 + "\n\r";

class VendorUpdateTest : public testing_support::HeadlessUpdateRun {
 protected:
  void SetUp() override {
    HeadlessUpdateRun::SetUp();
    write_file("VEND.DAT", kVendFile);
    write_file("VENKEY.DAT", "00000123000001\r\n00001050000003\r\n00002000000002\r\n00003000000004\r\n");
    write_file("VCTRL.DAT", "000001000005\r\n");
  }
  static std::string vend_file() { return file("VEND.DAT"); }
};

// From the UPDATE MENU into the vendor request box, the number typed after
// the return field.
std::string look_up(const std::string& number) { return "V" + kEnter + kTab + number + kEnter; }

TEST_F(VendorUpdateTest, RequestBoxAndFormAreDrawnAsTheirTablesSay) {
  run_with_keys("V" + kEnter);
  EXPECT_EQ(text(7, 17, 48), "\xC9" + std::string(46, '\xCD') + "\xBB");
  EXPECT_EQ(text(9, 22, 21), "VENDOR Update Request");
  EXPECT_EQ(text(11, 22, 21), "[N] (R)eturn to Menu?");
  EXPECT_EQ(attr(11, 27), 0x70);
  EXPECT_EQ(text(13, 28, 24), "Vendor Number [        ]");
  EXPECT_EQ(text(18, 17, 48), "\xC8" + std::string(46, '\xCD') + "\xBC");

  run_with_keys(look_up("00000123"));
  EXPECT_EQ(text(3, 1, 79), "\xC9" + std::string(77, '\xCD') + "\xBB");
  EXPECT_EQ(text(4, 2, 26), "[N] (R)eturn to Main Menu?");
  EXPECT_EQ(text(4, 39, 27), "VENDOR RECORD UPDATE SCREEN");
  EXPECT_EQ(text(6, 8, 23), "Vendor Code  [     123]");
  EXPECT_EQ(text(8, 8, 35), "Name         [Brightline Pens     ]");
  EXPECT_EQ(text(12, 40, 10), "State [RI]");
  EXPECT_EQ(text(14, 8, 24), "Zip Code     [029030000]");
  EXPECT_EQ(text(16, 8, 25), "Telephone    [4015550187]");
  EXPECT_EQ(text(20, 42, 33), "Press ENTER to Update this Record");
  EXPECT_EQ(attr(20, 48), 0x70);
  EXPECT_EQ(text(21, 1, 79), "\xC8" + std::string(77, '\xCD') + "\xBC");
  // The cursor waits in the return field; the vendor code is only shown.
  EXPECT_EQ(cursor(), std::make_pair(4, 3));
}

struct UpdateCase {
  const char* name;
  std::string keys;   // typed on the vendor form
  std::string slot1;  // the record in slot 1 afterwards
  std::string request = look_up("123");
};

class VendorFormTest : public VendorUpdateTest, public ::testing::WithParamInterface<UpdateCase> {};

// Only the changed bytes change; the zip code is written back as nine
// digits, the vendor code and bytes 94-99 as read, every other slot and
// marker as it was.
TEST_P(VendorFormTest, RewritesTheRecordInPlace) {
  run_with_keys(GetParam().request + GetParam().keys + kEnter);
  std::string expected = kVendFile;
  expected.replace(0, 100, GetParam().slot1);
  EXPECT_EQ(vend_file(), expected);
  // The request box is back, empty, with "N".
  EXPECT_EQ(text(11, 23, 1), "N");
  EXPECT_EQ(text(13, 43, 8), std::string(8, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, VendorFormTest,
    ::testing::Values(
        UpdateCase{"NothingTypedStoresTheZipAsNineDigits", "", changed(kVendor123, 75, "029030000")},
        UpdateCase{"AddressChanged", kTab + kTab + padded("9 Orchard Road", 30),
                   changed(changed(kVendor123, 28, padded("9 Orchard Road", 30)), 75, "029030000")},
        UpdateCase{"ReturnTypedOnTheFormDoesNotCancel", "R" + std::string("Brightline Pencils"),
                   changed(changed(kVendor123, 8, "Brightline Pencils  "), 75, "029030000")},
        UpdateCase{"StateZipAndTelephone", kTab + kTab + kTab + kTab + "MA" + "021390001" + "6175550100",
                   changed(changed(kVendor123, 73, "MA"), 75, "0213900016175550100")},
        UpdateCase{"ShorterNameOverALongerOne", kTab + "Bic",
                   changed(changed(kVendor123, 8, padded("Bic", 20)), 75, "029030000")},
        UpdateCase{"City", kTab + kTab + kTab + "Cranston",
                   changed(changed(kVendor123, 58, padded("Cranston", 15)), 75, "029030000")},
        UpdateCase{"ShortZipComesInFromTheRight", tabs(5) + "2903", changed(kVendor123, 75, "000002903")},
        UpdateCase{"LowerCaseNInTheRequestGoesOn", "", changed(kVendor123, 75, "029030000"),
                   "V" + kEnter + "n123" + kEnter},
        UpdateCase{"NumberTypedRightAfterTheMenuLetter", "", changed(kVendor123, 75, "029030000"),
                   "V" + kEnter + "123" + kEnter}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotFoundCase {
  const char* name;
  std::string typed;
  std::string shown;  // the searched code in the box
  std::string kept;   // in the request box afterwards
};

class VendorNotFoundTest : public VendorUpdateTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(VendorNotFoundTest, ShowsTheBoxAndKeepsTheNumber) {
  run_with_keys(look_up(GetParam().typed));
  EXPECT_EQ(text(10, 25, 8), GetParam().shown);
  EXPECT_EQ(text(10, 35, 24), "Vendor Code not on file.");
  EXPECT_EQ(text(12, 27, 29), "Check your entry and resubmit");
  EXPECT_EQ(text(16, 25, 24), "Press ENTER to continue.");
  EXPECT_EQ(cursor(), std::make_pair(16, 49));  // the pause waits inside the box

  run_with_keys(look_up(GetParam().typed) + kEnter);
  EXPECT_EQ(text(13, 43, 8), GetParam().kept);
  EXPECT_EQ(vend_file(), kVendFile);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, VendorNotFoundTest,
    ::testing::Values(NotFoundCase{"ShortNumberIsRightAligned", "124", "     124", "00000124"},
                      NotFoundCase{"BlankSearchesForZero", "", "       0", "        "},
                      NotFoundCase{"BetweenTwoKeys", "00000500", "     500", "00000500"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VendorUpdateTest, AShortNumberFindsTheVendor) {
  run_with_keys(look_up("123"));
  EXPECT_EQ(text(4, 39, 27), "VENDOR RECORD UPDATE SCREEN");
  EXPECT_EQ(text(8, 22, 15), "Brightline Pens");
}

// A control record that is not twelve digits is reported and not used: the
// searches find nothing, although its digits would bound vendor 123.
TEST_F(VendorUpdateTest, AnUnusableControlRecordFindsNothing) {
  write_file("VCTRL.DAT", "000001 00005\r\n");
  run_with_keys(kEnter + look_up("123"));
  EXPECT_EQ(text(10, 35, 24), "Vendor Code not on file.");
}

TEST_F(VendorUpdateTest, InvalidReturnCharacterIsShownAndKept) {
  run_with_keys("V" + kEnter + "X" + kEnter);
  EXPECT_EQ(text(10, 16, 46), "Invalid character in the Return to Menu field.");
  run_with_keys("V" + kEnter + "X" + kEnter + kEnter);
  EXPECT_EQ(text(11, 22, 3), "[X]");
  run_with_keys("V" + kEnter + "r" + kEnter);
  EXPECT_EQ(text(6, 46, 11), "UPDATE MENU");
  // R leaves the number in the box for the next visit.
  run_with_keys("V" + kEnter + "R" + "123" + kEnter + "V" + kEnter);
  EXPECT_EQ(text(11, 22, 3), "[N]");
  EXPECT_EQ(text(13, 43, 8), "00000123");
}

// A key naming a slot that holds no record is the fatal read error.
TEST_F(VendorUpdateTest, FatalReadErrorEndsTheProgramWithNothingWritten) {
  const int status = run_with_keys(look_up("00002000"));
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_EQ(text(2, 10, 39), "READ ERROR ON VENDOR-FILE - STATUS = 23");
  EXPECT_EQ(vend_file(), kVendFile);
}

TEST_F(VendorUpdateTest, UnreadableRecordIsReportedAndNothingWritten) {
  run_with_keys(look_up("00003000"));
  EXPECT_EQ(text(10, 20, 29), "The record could not be read.");
  EXPECT_EQ(text(12, 20, 22), "VEND.DAT - STATUS = 30");
  EXPECT_EQ(vend_file(), kVendFile);
  run_with_keys(look_up("00003000") + kEnter);
  EXPECT_EQ(text(13, 43, 8), "00003000");  // back to the request box
}

TEST_F(VendorUpdateTest, FailedRewriteIsToldAndTheFileIsUnchanged) {
  const FileSizeLimit full_disk(200);  // below slot 3
  run_with_keys(look_up("00001050") + kTab + "Changed Name" + kEnter);
  EXPECT_EQ(text(10, 20, 25), "The record was NOT saved.");
  EXPECT_EQ(text(12, 20, 22), "VEND.DAT - STATUS = 34");
  EXPECT_EQ(vend_file(), kVendFile);
}

}  // namespace
