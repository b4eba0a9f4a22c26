// The vendor and inventory updates as an operator uses them in a terminal,
// on the demo shop: look a record up, change it, and find the file changed
// in exactly those bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/support/demo_shop.h"
#include "e2e/support/pty_terminal.h"

namespace e2e {
namespace {

// Rows and columns count from 0 here, as the terminal's do.
struct RequestBox {
  // Row at which shows() looks for the box's title; the column is always 21, fixed in shows(), so
  // only the row and the title differ between the two request boxes.
  int row;
  const char* title;
};
constexpr RequestBox kVendorRequest{8, "VENDOR Update Request"};
constexpr RequestBox kItemRequest{9, "INVENTORY Update Request"};

::testing::AssertionResult shows(PtyTerminal& terminal, const RequestBox& box) {
  // Returns an AssertionResult instead of asserting itself, so a caller's ASSERT_TRUE ends the
  // test, and a failure message carries the whole screen text.
  if (terminal.wait_for_text(box.row, 21, box.title)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << terminal.screen_text();
}

class KeyedUpdateTest : public ::testing::Test {
 protected:
  std::unique_ptr<PtyTerminal> start_update_menu() { return e2e::start_update_menu(shop_); }
  std::string contents(const char* name) const { return shop_.contents(name); }

  // Goes back from a request box with r, waits for the UPDATE MENU, then ends the program with E
  // and expects exit code 0. Being a void helper, a failed ASSERT_TRUE here returns only from
  // leave, not from the calling test.
  static void leave(PtyTerminal& terminal) {
    terminal.send("r\r");
    ASSERT_TRUE(terminal.wait_for_text(5, 45, "UPDATE MENU")) << terminal.screen_text();
    terminal.send("E\r");
    // wait_for_exit gives an empty optional when no exit was seen, which the next line turns into
    // a failure before exit_code is read.
    const auto ended = terminal.wait_for_exit();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->exit_code, 0);
  }

  DemoShop shop_;
};

TEST_F(KeyedUpdateTest, AVendorIsFoundChangedAndRewrittenInPlace) {
  const std::string before = contents("VEND.DAT");
  auto terminal = start_update_menu();

  terminal->send("v\r");
  ASSERT_TRUE(shows(*terminal, kVendorRequest));
  // The tab moves past the return field to the vendor number; the blanks pad it to the eight
  // places the record screen echoes between brackets.
  terminal->send("\t    1050\r");
  ASSERT_TRUE(terminal->wait_for_text(3, 38, "VENDOR RECORD UPDATE SCREEN")) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(5, 20, 10), "[    1050]");
  EXPECT_EQ(terminal->text_at(7, 20, 22), "[Acme Paper Supply   ]");
  // The border is compared as the UTF-8 line-drawing text the terminal presents, not as raw bytes.
  EXPECT_EQ(terminal->text_at(2, 0, 3), "╔══");

  // Tab to the name and type all 20 characters of the field, so the new name's trailing blanks
  // overwrite the end of the old one.
  terminal->send("\tAcme Paper & Pulp   \r");
  ASSERT_TRUE(shows(*terminal, kVendorRequest));
  EXPECT_EQ(terminal->text_at(12, 42, 8), "        ");
  leave(*terminal);

  std::string expected = before;
  // The record is found by its zero-padded eight-digit number followed by the old name; the name
  // starts 8 bytes into it and is 20 bytes long, so every other byte of the file must stay as it
  // was.
  const std::size_t slot = before.find("00001050Acme Paper Supply");
  ASSERT_NE(slot, std::string::npos);
  expected.replace(slot + 8, 20, "Acme Paper & Pulp   ");
  EXPECT_EQ(contents("VEND.DAT"), expected);
}

TEST_F(KeyedUpdateTest, AnItemIsFoundChangedAndRewrittenWithItsFlag) {
  const std::string before = contents("INVEN.DAT");
  // The stored item key; all byte offsets checked below are counted from where it is found in the
  // file.
  const std::size_t slot = before.find("0010000100000101");
  ASSERT_NE(slot, std::string::npos);
  auto terminal = start_update_menu();

  terminal->send("I\r");
  ASSERT_TRUE(shows(*terminal, kItemRequest));
  terminal->send("\t0010000100000101\r");
  ASSERT_TRUE(terminal->wait_for_text(1, 24, "INVENTORY FILE UPDATE SCREEN")) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(9, 40, 17), "[Copy Paper Ream]");
  EXPECT_EQ(terminal->text_at(6, 4, 3), "┌──");

  // The program changes two places: the four quantity digits at slot + 28 and, without being
  // typed, the one-byte flag at slot + 36.
  terminal->send(std::string(6, '\t') + "0\r");  // nothing on hand any more
  ASSERT_TRUE(shows(*terminal, kItemRequest));
  leave(*terminal);

  std::string expected = before;
  expected.replace(slot + 28, 4, "0000");
  expected.replace(slot + 36, 1, "1");  // below its minimum now
  EXPECT_EQ(contents("INVEN.DAT"), expected);
}

// The number typed right after the menu letter, short: it goes past the
// return field and comes in from the right.
TEST_F(KeyedUpdateTest, AShortVendorNumberTypedAtOnceFindsTheVendor) {
  const std::string before = contents("VEND.DAT");
  auto terminal = start_update_menu();

  terminal->send("v\r");
  ASSERT_TRUE(shows(*terminal, kVendorRequest));
  terminal->send("1050\r");
  ASSERT_TRUE(terminal->wait_for_text(3, 38, "VENDOR RECORD UPDATE SCREEN")) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(5, 20, 10), "[    1050]");
  // Enter on the record screen without any change must leave VEND.DAT byte for byte as it was.
  terminal->send("\r");
  ASSERT_TRUE(shows(*terminal, kVendorRequest));
  leave(*terminal);
  EXPECT_EQ(contents("VEND.DAT"), before);
}

TEST_F(KeyedUpdateTest, AUnitCostTypedOverIsStoredAsWritten) {
  const std::string before = contents("INVEN.DAT");
  const std::size_t slot = before.find("0010000100000101");
  ASSERT_NE(slot, std::string::npos);
  auto terminal = start_update_menu();

  terminal->send("I\r");
  ASSERT_TRUE(shows(*terminal, kItemRequest));
  terminal->send("0010000100000101\r");
  // The cost shows as four digits, a point and two decimals.
  ASSERT_TRUE(terminal->wait_for_text(9, 58, "[0003.29]")) << terminal->screen_text();
  // Three tabs reach the cost; 15.99 is shown padded to 0015.99 and stored at slot + 37 as the
  // seven digits 0001599, without the point.
  terminal->send("\t\t\t15.99");
  ASSERT_TRUE(terminal->wait_for_text(9, 58, "[0015.99]")) << terminal->screen_text();
  terminal->send("\r");
  ASSERT_TRUE(shows(*terminal, kItemRequest));
  leave(*terminal);

  std::string expected = before;
  expected.replace(slot + 37, 7, "0001599");
  EXPECT_EQ(contents("INVEN.DAT"), expected);
}

TEST_F(KeyedUpdateTest, AnUnknownItemGetsTheNotOnFileBox) {
  const std::string before = contents("INVEN.DAT");
  auto terminal = start_update_menu();

  terminal->send("I\r");
  ASSERT_TRUE(shows(*terminal, kItemRequest));
  // 9999 is on no record; the not-on-file box shows it spread into the key's full layout, and
  // after Enter the request box still holds the typed 9999 at row 16.
  terminal->send("\t9999\r");
  ASSERT_TRUE(terminal->wait_for_text(10, 31, "is not on file.")) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(7, 29, 18), "9999-0000-00000000");
  terminal->send("\r");
  ASSERT_TRUE(shows(*terminal, kItemRequest));
  EXPECT_EQ(terminal->text_at(16, 27, 4), "9999");
  leave(*terminal);
  // A failed lookup writes nothing to INVEN.DAT.
  EXPECT_EQ(contents("INVEN.DAT"), before);
}

}  // namespace
}  // namespace e2e
