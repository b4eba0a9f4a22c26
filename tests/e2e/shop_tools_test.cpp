// The demo shop generator writes a consistent shop, and the data checker
// finds damage in one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "e2e/support/pty_terminal.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status;
  std::string text;
};

Output run(const std::string& command) {
  Output output{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output.text += buffer;
  output.status = WEXITSTATUS(pclose(pipe));
  return output;
}

std::string generate(const TempDir& dir, const std::string& extra = "") {
  return std::string(ZK_BIN_DIR) + "/zkshop " + dir.path().string() + extra;
}

std::string check(const TempDir& dir) { return std::string(ZK_BIN_DIR) + "/zkcheck " + dir.path().string(); }

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ShopTools, GeneratedShopIsCleanAndTheSameEachTime) {
  TempDir first;
  TempDir second;
  ASSERT_EQ(run(generate(first, " --year 2026")).status, 0);
  ASSERT_EQ(run(generate(second, " --year 2026")).status, 0);

  const Output checked = run(check(first));
  EXPECT_EQ(checked.status, 0) << checked.text;
  EXPECT_EQ(checked.text, "ok\n");
  for (const char* name : {"VEND.DAT", "VENKEY.DAT", "VCTRL.DAT", "INVEN.DAT", "INVKEY.DAT", "ICTRL.DAT",
                           "STAFF.DAT", "POSPAR.DAT", "ANALS.DAT"}) {
    EXPECT_EQ(contents(first.path() / name), contents(second.path() / name)) << name;
  }
  const std::string analysis = contents(first.path() / "ANALS.DAT");
  EXPECT_NE(analysis.find("\r\n"), std::string::npos);
  EXPECT_EQ(analysis.substr(82 * 2 + 2, 2), "26") << "the current year's record comes last";
}

TEST(ShopTools, CheckerReportsDamage) {
  struct Damage {
    const char* file;
    long offset;
    char byte;
    const char* report;
  };
  const Damage cases[] = {
      {"VENKEY.DAT", 0, '9', "VENKEY.DAT"},  // first key no longer the lowest
      {"VEND.DAT", 101, '\0', "VEND.DAT"},   // a record's marker broken
      {"VCTRL.DAT", 11, 'X', "VCTRL.DAT"},   // control record not digits
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.file);
    TempDir shop;
    ASSERT_EQ(run(generate(shop)).status, 0);
    std::fstream file(shop.path() / d.file, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(d.offset);
    file.put(d.byte);
    file.close();

    const Output checked = run(check(shop));
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.text.find(d.report), std::string::npos) << checked.text;
  }
}

}  // namespace
}  // namespace e2e
