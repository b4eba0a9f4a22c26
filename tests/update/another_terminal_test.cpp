// Each update function when another terminal changes the record (or the
// parameter file) while its form is on the screen: the operator is told, and
// the other terminal's change stays.
#include <gtest/gtest.h>

#include <string>

#include "update/support/headless_update_run.h"
#include "update/support/record_bytes.h"

namespace {

using testing_support::kUp;
using testing_support::padded;

const std::string kVendor = "00001050" + padded("Acme Paper Supply", 20) +
                            padded("1200 Industrial Pkwy", 30) + padded("Dayton", 15) + "OH" + "454021234" +
                            "9375550110" + "000000";
const std::string kItem = std::string("0010000100000101") + "00001050" + "0048" + "0012" + "0012" + "0" +
                          "0000329" + "0000699" + "Copy Paper Ream " + "0100" + "0050" + "1" + "7" + " " +
                          std::string(41, ' ');
const std::string kStaff = "101" + padded("Margaret", 12) + padded("Holloway", 15) + std::string(110, '0');
const std::string kAnalysis = padded("0125000100000", 80);
std::string parameters(char company_initial) {
  std::string file = padded("1065001COM1", 80) + "\r\n";
  for (char type = '2'; type <= '5'; ++type) file += padded(type + std::string(28, '0'), 80) + "\r\n";
  return file + padded(std::string("6") + company_initial + "ain Street Mercantile", 80) + "\r\n" +
         padded("7", 80) + "\r\n";
}

// `bytes` with the first `from` byte after `offset` changed to `to`.
std::string changed(std::string bytes, char from, char to, std::size_t offset = 0) {
  bytes[bytes.find(from, offset)] = to;
  return bytes;
}

class AnotherTerminalTest : public testing_support::HeadlessUpdateRun {
 protected:
  void SetUp() override {
    HeadlessUpdateRun::SetUp();
    write_file("VEND.DAT", kVendor + "\r\n");
    write_file("VENKEY.DAT", "00001050000001\r\n");
    write_file("VCTRL.DAT", "000001000002\r\n");
    write_file("INVEN.DAT", kItem + "\r\n");
    write_file("INVKEY.DAT", "0010000100000101000001\r\n");
    write_file("ICTRL.DAT", "000001000002\r\n");
    write_file("STAFF.DAT", kStaff);
    write_file("ANALS.DAT", kAnalysis + "\r\n");
    write_file("POSPAR.DAT", parameters('M'));
    screen_.set_today({2025, 6, 30});
  }
};

// The last key of each script is the ENTER that saves; the other terminal
// changes the file just before it, while the form is taking keys.
TEST_F(AnotherTerminalTest, ASaveOverItsChangeIsRefusedAndTold) {
  const struct {
    const char* what;
    std::string file;
    std::string keys;
    std::string changed_meanwhile;
    std::string_view told;
  } cases[] = {
      {"vendor", "VEND.DAT", "V\r\t00001050\r\tAcme Paper & Pulp\r", changed(kVendor, 'A', 'a') + "\r\n",
       "The record was NOT saved."},
      {"inventory item", "INVEN.DAT", "I\r\t0010000100000101\r\t\r", changed(kItem, 'C', 'c') + "\r\n",
       "The record was NOT saved."},
      {"staff member", "STAFF.DAT", "S\rN101\rMaggie\r", changed(kStaff, 'M', 'm'),
       "The record was NOT saved."},
      {"analysis", "ANALS.DAT", "A\r000123456\r", changed(kAnalysis, '1', '9', 4) + "\r\n",
       "The record was NOT saved."},
      {"parameters", "POSPAR.DAT", "P\r" + kUp + "E\r" + kUp + "E\r", parameters('m'),
       "The parameters were NOT saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screen_.when_keys_left(1, [&] { write_file(c.file, c.changed_meanwhile); });
    run_with_keys(c.keys);
    EXPECT_EQ(text(10, 20, static_cast<int>(c.told.size())), c.told);
    EXPECT_EQ(text(12, 20, static_cast<int>(c.file.size()) + 14), c.file + " - STATUS = 94");
    EXPECT_EQ(text(14, 20, 56), "Another terminal changed it meanwhile: look it up again.");
    EXPECT_EQ(file(c.file), c.changed_meanwhile);
  }
}

// After the message, the request box still holds the vendor number: ENTER
// looks the record up again and shows the other terminal's change.
TEST_F(AnotherTerminalTest, TheVendorIsLookedUpAgainWithEnter) {
  screen_.when_keys_left(3, [] { write_file("VEND.DAT", changed(kVendor, 'A', 'a') + "\r\n"); });
  run_with_keys(
      "V\r\t00001050\r\tAcme Paper & Pulp\r"
      "\r"
      "\r");
  EXPECT_EQ(text(8, 21, 22), "[acme Paper Supply   ]");
}

}  // namespace
