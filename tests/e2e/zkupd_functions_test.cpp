// The parameter, staff and analysis updates in a terminal, on the demo shop:
// one main path each, with the file's bytes afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/support/demo_shop.h"
#include "e2e/support/pty_terminal.h"

namespace e2e {
namespace {

constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";

// Lines and columns here count from 0, as the terminal's rows do.
class UpdateFunctionsTest : public ::testing::Test {
 protected:
  std::unique_ptr<PtyTerminal> start_update_menu() { return e2e::start_update_menu(shop_); }
  std::string file(const char* name) const { return shop_.contents(name); }

  DemoShop shop_;
};

TEST_F(UpdateFunctionsTest, ParameterScreensSaveTheNewSalesTaxAndPort) {
  const std::string before = file("POSPAR.DAT");
  auto terminal = start_update_menu();

  terminal->send("P\r");
  ASSERT_TRUE(terminal->wait_for_text(4, 38, "Sales Tax [.06500]")) << terminal->screen_text();
  terminal->send(std::string(kUp) + "E" + kDown +
                 "N"
                 "LPT1"
                 "07250"
                 "\r");
  ASSERT_TRUE(terminal->wait_for_text(4, 6, "Complete this Screen ONLY")) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(10, 30, 22), "Main Street Mercantile");
  terminal->send(std::string(kUp) + "E\r");
  wait_for_update_menu(*terminal);

  std::string expected = before;
  expected.replace(0, 11, "1072501LPT1");
  EXPECT_EQ(file("POSPAR.DAT"), expected);
}

TEST_F(UpdateFunctionsTest, StaffMemberGetsANewFirstName) {
  const std::string before = file("STAFF.DAT");
  auto terminal = start_update_menu();

  terminal->send("S\r");
  ASSERT_TRUE(terminal->wait_for_text(7, 43, "STAFF REQUEST SCREEN")) << terminal->screen_text();
  terminal->send("N103\r");
  ASSERT_TRUE(terminal->wait_for_text(6, 40, "UPDATE STAFF RECORDS")) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(9, 44, 5), "[103]");
  EXPECT_EQ(terminal->text_at(11, 34, 14), "[Rosa        ]");
  terminal->send("Rosita\r");
  ASSERT_TRUE(terminal->wait_for_text(7, 43, "STAFF REQUEST SCREEN")) << terminal->screen_text();
  EXPECT_EQ(terminal->text_at(10, 45, 3), "000");

  // The third member's record, 140 bytes from byte 280.
  std::string expected = before;
  expected.replace(280 + 3, 12, "Rosita      ");
  EXPECT_EQ(file("STAFF.DAT"), expected);
}

// A new name replaces the old one whole: nothing of the longer one is left.
TEST_F(UpdateFunctionsTest, AShorterNameTypedOverALongerOneLeavesNothingOfIt) {
  const std::string before = file("STAFF.DAT");
  auto terminal = start_update_menu();

  terminal->send("S\r");
  ASSERT_TRUE(terminal->wait_for_text(7, 43, "STAFF REQUEST SCREEN")) << terminal->screen_text();
  terminal->send("101\r");
  ASSERT_TRUE(terminal->wait_for_text(11, 34, "[Margaret    ]")) << terminal->screen_text();
  terminal->send("Maggie\r");
  ASSERT_TRUE(terminal->wait_for_text(7, 43, "STAFF REQUEST SCREEN")) << terminal->screen_text();

  std::string expected = before;
  expected.replace(3, 12, "Maggie      ");
  EXPECT_EQ(file("STAFF.DAT"), expected);
}

TEST_F(UpdateFunctionsTest, AnalysisGetsTheCurrentYearsBeginningValue) {
  const std::string before = file("ANALS.DAT");
  auto terminal = start_update_menu();

  terminal->send("A\r");
  ASSERT_TRUE(terminal->wait_for_text(5, 12, "Inventory Analysis Update")) << terminal->screen_text();
  terminal->send("000123456\r");
  wait_for_update_menu(*terminal);

  // The demo shop's last line is the current year's, 82 bytes with its
  // line ending.
  std::string expected = before;
  expected.replace(2 * 82 + 4, 9, "000123456");
  EXPECT_EQ(file("ANALS.DAT"), expected);
}

}  // namespace
}  // namespace e2e
