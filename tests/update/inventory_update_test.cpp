// The inventory update, run through the whole program on a small shop.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "update/support/headless_update_run.h"
#include "update/support/key_bytes.h"
#include "update/support/record_bytes.h"

namespace {

using testing_support::changed;
using testing_support::kBackspace;
using testing_support::kDelete;
using testing_support::kEnd;
using testing_support::kEnter;
using testing_support::kLeft;
using testing_support::kRight;
using testing_support::kTab;
using testing_support::padded;
using testing_support::tabs;
using testing_support::times;

// Item 0010-0001-00000101 in slot 1: on hand equal to its minimum but the
// flag says "0", a blank consignment mark, byte 76 "7" and a tail of its own.
const std::string kItem1 = std::string("0010000100000101") + "00001050" + "0048" + "0012" + "0012" + "0" +
                           "0000329" + "0000699" + "Copy Paper Ream " + "0100" + "0050" + "1" + "7" + " " +
                           std::string(41, 'T');
// Item 0012-0034-00000567 in slot 2 holds more than the form shows: a
// sixteenth description character and five whole-dollar digits.
const std::string kItem2 = std::string("0012003400000567") + "00000007" + "0004" + "0002" + "0001" + "0" +
                           "1250000" + "2499900" + "Oak Rocker Chair" + "0003" + "0001" + "1" + "0" + "Y" +
                           std::string(41, ' ');
const std::string kInvenFile = kItem1 + "\r\n" + kItem2 + "\r\n";

// Field positions on the form, counted in TABs from the return field; the
// item number is only shown.
enum FormField {
  kVendorCode = 1,
  kDescription,
  kUnitCost,
  kRetailPrice,
  kStockLimit,
  kOnHand,
  kMinLimit,
  kSoldToDate,
  kSoldThisYear,
  kUnitOfMeasure,
  kConsignment
};

class InventoryUpdateTest : public testing_support::HeadlessUpdateRun {
 protected:
  void SetUp() override {
    HeadlessUpdateRun::SetUp();
    write_file("INVEN.DAT", kInvenFile);
    write_file("INVKEY.DAT", "0010000100000101000001\r\n0012003400000567000002\r\n");
    write_file("ICTRL.DAT", "000001000003\r\n");
  }
  static std::string inven_file() { return file("INVEN.DAT"); }
};

// Each part typed in full runs on into the next field.
std::string look_up(const std::string& cat, const std::string& grp, const std::string& element) {
  return "I" + kEnter + kTab + cat + grp + element + kEnter;
}
std::string item1() { return look_up("0010", "0001", "00000101"); }
std::string item2() { return look_up("0012", "0034", "00000567"); }

TEST_F(InventoryUpdateTest, RequestBoxAndFormAreDrawnAsTheirTablesSay) {
  run_with_keys("I" + kEnter);
  EXPECT_EQ(text(8, 17, 48), "\xC9" + std::string(46, '\xCD') + "\xBB");
  EXPECT_EQ(text(10, 22, 24), "INVENTORY Update Request");
  EXPECT_EQ(text(12, 22, 21), "[N] (R)eturn to Menu?");
  EXPECT_EQ(text(14, 33, 16), "Inventory Number");
  EXPECT_EQ(text(15, 26, 30), "\xDA" + std::string(7, '\xC4') + "\xC2" + std::string(8, '\xC4') + "\xC2" +
                                  std::string(11, '\xC4') + "\xBF");
  EXPECT_EQ(text(16, 26, 30), "\xB3 Cat   \xB3  Grp   \xB3  Element  \xB3");
  EXPECT_EQ(text(17, 26, 30), "\xB3[    ] \xB3 [    ] \xB3 [        ]\xB3");
  EXPECT_EQ(text(19, 17, 48), "\xC8" + std::string(46, '\xCD') + "\xBC");

  run_with_keys(item1());
  EXPECT_EQ(text(2, 25, 28), "INVENTORY FILE UPDATE SCREEN");
  EXPECT_EQ(text(4, 4, 26), "[N] (R)eturn to Main Menu?");
  EXPECT_EQ(text(7, 5, 24),
            "\xDA\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC2" + std::string(9, '\xC4') + "\xBF");
  EXPECT_EQ(text(10, 5, 73), "[0010] [0001] [00000101] [00001050] [Copy Paper Ream] [0003.29] [0006.99]");
  EXPECT_EQ(text(14, 34, 13), "Date     Year");
  EXPECT_EQ(attr(14, 67), 0x70);
  EXPECT_EQ(attr(14, 72), 0x70);
  EXPECT_EQ(text(16, 10, 61), "[0048] [0012] [0012]   [0100]   [0050]   [1]  2 = Pair    [N]");
  EXPECT_EQ(text(19, 1, 80), std::string(80, ' '));

  // The item number as typed in the request box, not as the record holds it:
  // a blank Cat searches for 0000.
  write_file("INVKEY.DAT", "0000000100000101000001\r\n0010000100000101000001\r\n0012003400000567000002\r\n");
  write_file("ICTRL.DAT", "000001000004\r\n");
  run_with_keys("I" + kEnter + tabs(2) + "0001" + "00000101" + kEnter);
  EXPECT_EQ(text(10, 5, 24), "[    ] [0001] [00000101]");
}

struct ChangeCase {
  const char* name;
  std::string keys;  // typed on the form of item 1
  std::string item;  // slot 1 afterwards
  std::string start = kItem1;
};

class InventoryFormTest : public InventoryUpdateTest, public ::testing::WithParamInterface<ChangeCase> {};

// Only what the form changes moves; the flag follows On Hand and Min Limit;
// bytes 76 and 78-118, Cat, Grp, Element and the other slot stay as read.
TEST_P(InventoryFormTest, RewritesTheItemInPlace) {
  write_file("INVEN.DAT", GetParam().start + "\r\n" + kItem2 + "\r\n");
  run_with_keys(item1() + GetParam().keys + kEnter);
  EXPECT_EQ(inven_file(), GetParam().item + "\r\n" + kItem2 + "\r\n");
  EXPECT_EQ(text(12, 23, 1), "N");  // the request box again, empty
  EXPECT_EQ(text(17, 28, 4), "    ");
  EXPECT_EQ(text(17, 46, 8), std::string(8, ' '));
}

const std::string kUnchangedItem1 = changed(changed(kItem1, 36, "1"), 77, "N");

INSTANTIATE_TEST_SUITE_P(
    Changes, InventoryFormTest,
    ::testing::Values(
        ChangeCase{"NothingTypedSetsTheFlagAndTheConsignmentMark", "", kUnchangedItem1},
        ChangeCase{"ConsignmentZeroIsShownAndStoredAsN", "", kUnchangedItem1, changed(kItem1, 77, "0")},
        ChangeCase{"VendorCodeTypedShortIsRightAligned", tabs(kVendorCode) + "123",
                   changed(kUnchangedItem1, 16, "00000123")},
        ChangeCase{"TheCursorPassesOverTheItemNumber", kRight + "9",
                   changed(kUnchangedItem1, 16, "90001050")},
        ChangeCase{"ReturnTypedOnTheFormDoesNotCancel", "R", kUnchangedItem1},
        ChangeCase{"DescriptionAndPrices",
                   tabs(kDescription) + "Copy Paper Box" + kTab + "1234.56" + "7890.12",
                   changed(kUnchangedItem1, 37, "01234560789012Copy Paper Box  ")},
        ChangeCase{"ShortDescriptionOverALongerOne", tabs(kDescription) + "Pens",
                   changed(kUnchangedItem1, 51, "Pens            ")},
        ChangeCase{"UnitCostTypedWithItsCents", tabs(kUnitCost) + "15.99",
                   changed(kUnchangedItem1, 37, "0001599")},
        ChangeCase{"RetailPriceTypedWithoutCents", tabs(kRetailPrice) + "26",
                   changed(kUnchangedItem1, 44, "0002600")},
        ChangeCase{"StockLimit", tabs(kStockLimit) + "60", changed(kUnchangedItem1, 24, "0060")},
        ChangeCase{"OnHandOneAboveTheMinimumClearsTheFlag", tabs(kOnHand) + "13",
                   changed(changed(kUnchangedItem1, 28, "0013"), 36, "0")},
        ChangeCase{"MinLimitBelowOnHandClearsTheFlag", tabs(kMinLimit) + "5",
                   changed(changed(kUnchangedItem1, 32, "0005"), 36, "0")},
        ChangeCase{"SoldToDate", tabs(kSoldToDate) + "250", changed(kUnchangedItem1, 67, "0250")},
        ChangeCase{"SoldThisYear", tabs(kSoldThisYear) + "75", changed(kUnchangedItem1, 71, "0075")},
        ChangeCase{"UnitOfMeasure", tabs(kUnitOfMeasure) + "3", changed(kUnchangedItem1, 75, "3")},
        ChangeCase{"ConsignmentTakesAnyCharacter", tabs(kConsignment) + "y",
                   changed(kUnchangedItem1, 77, "y")},
        // Backspace after the consignment mark erases it and nothing else.
        ChangeCase{"BackspaceAfterTheConsignmentMark", tabs(kConsignment) + "Y" + kBackspace,
                   changed(kItem1, 36, "1")},
        // Delete and Backspace put a zero where they act: no digit moves, so
        // no key scales a number.
        ChangeCase{"DeleteInOnHand", tabs(kOnHand) + kLeft + kLeft + kDelete,
                   changed(kUnchangedItem1, 28, "0002")},
        ChangeCase{"DeleteInUnitCost", tabs(kUnitCost) + kLeft + kDelete,
                   changed(kUnchangedItem1, 37, "0000029")},
        ChangeCase{"BackspaceAfterEndInRetailPrice", tabs(kRetailPrice) + kEnd + kBackspace,
                   changed(kUnchangedItem1, 44, "0000690")}),
    [](const auto& info) { return std::string(info.param.name); });

// The sixteenth character and the fifth whole digit are shown over the
// brackets and survive every edit that does not type over them.
TEST_F(InventoryUpdateTest, StoredValuesWiderThanTheTableAreShownAndKept) {
  run_with_keys(item2());
  EXPECT_EQ(text(10, 41, 37), "[Oak Rocker Chair 12500.00] 24999.00]");
  EXPECT_EQ(text(19, 1, 80), std::string(80, ' '));

  run_with_keys(item2() + kEnter);
  const std::string item2_rewritten = changed(kItem2, 36, "0");  // on hand 2 above min 1
  EXPECT_EQ(inven_file(), kItem1 + "\r\n" + item2_rewritten + "\r\n");

  // One letter and one cent corrected.
  run_with_keys(item2() + tabs(kDescription) + times(4, kRight) + "r" + kTab + kEnd + kLeft + "5" + kEnter);
  EXPECT_EQ(
      inven_file(),
      kItem1 + "\r\n" + changed(changed(item2_rewritten, 37, "1250005"), 51, "Oak rocker Chair") + "\r\n");

  // New values replace them whole.
  run_with_keys(item2() + tabs(kDescription) + "Oak Rocker" + kTab + "99" + kEnter);
  const std::string item2_changed = changed(changed(item2_rewritten, 37, "0009900"), 51, "Oak Rocker      ");
  EXPECT_EQ(inven_file(), kItem1 + "\r\n" + item2_changed + "\r\n");
}

TEST_F(InventoryUpdateTest, NotOnFileBoxShowsTheSearchedNumberWithItsZeros) {
  const std::string short_parts = "I" + kEnter + kTab + "12" + kTab + "34" + kTab + "568" + kEnter;
  run_with_keys(short_parts);
  EXPECT_EQ(text(8, 30, 18), "0012-0034-00000568");
  EXPECT_EQ(text(10, 25, 31), "Requested Inventory Item Number");
  EXPECT_EQ(text(11, 32, 15), "is not on file.");
  EXPECT_EQ(text(13, 27, 30), "Check your entry and resubmit.");
  EXPECT_EQ(text(16, 25, 24), "Press ENTER to continue.");
  EXPECT_EQ(cursor(), std::make_pair(16, 49));

  run_with_keys(short_parts + kEnter);
  EXPECT_EQ(text(17, 28, 4), "0012");  // the request box keeps what was typed
  EXPECT_EQ(text(17, 46, 8), "00000568");
  EXPECT_EQ(inven_file(), kInvenFile);
}

TEST_F(InventoryUpdateTest, KeyNamingARecordThatIsNotThereIsTheFatalReadError) {
  write_file("INVKEY.DAT", "0010000100000101000009\r\n");
  write_file("ICTRL.DAT", "000001000002\r\n");
  const int status = run_with_keys(item1());
  EXPECT_GT(status, 0);
  EXPECT_EQ(text(2, 10, 38), "READ ERROR ON INVEN-FILE - STATUS = 23");
  EXPECT_EQ(inven_file(), kInvenFile);
}

}  // namespace
