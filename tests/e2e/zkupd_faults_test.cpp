// The update program in a terminal when things go wrong: a second program
// on the same shop, a full disk, read-only files, ending signals while a
// form is shown, and damaged data files. Whatever happens, the operator is
// told, and no file changes unless a save succeeded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e/support/demo_shop.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/terminal_expectations.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUpdateProgram = ZK_BIN_DIR "/zkupd";

constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";

// Lines and columns here count from 0, as the terminal's rows do.
constexpr int kMessageLine = 9;
constexpr int kMessageColumn = 19;

// The update program where an unprivileged run may start it: a copy in a
// directory open to all, made once, for the build tree may be closed to
// other users.
const fs::path& program_for_anyone() {
  static const TempDir dir;
  static const fs::path program = [] {
    fs::copy_file(kUpdateProgram, dir.path() / "zkupd");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    return dir.path() / "zkupd";
  }();
  return program;
}

// A run as the unprivileged user.
LaunchOptions unprivileged() {
  LaunchOptions options;
  options.program = program_for_anyone();
  options.unprivileged = true;
  return options;
}

bool screen_shows(const PtyTerminal& terminal, const std::string& text) {
  return terminal.screen_text().find(text) != std::string::npos;
}

// Keys, then what the screen shows once they are taken.
struct Step {
  std::string keys;
  std::string shown;
};

void take_steps(PtyTerminal& terminal, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown);
    terminal.send(step.keys);
    ASSERT_TRUE(terminal.wait_until([&] { return screen_shows(terminal, step.shown); }))
        << terminal.screen_text();
  }
}

void end_from_the_menu(PtyTerminal& terminal) {
  ASSERT_TRUE(terminal.wait_for_text(5, 45, "UPDATE MENU")) << terminal.screen_text();
  terminal.send("E\r");
  const auto ended = terminal.wait_for_exit();
  ASSERT_TRUE(ended.has_value()) << terminal.screen_text();
  EXPECT_EQ(ended->exit_code, 0);
}

// Each kind of rewrite, and the parameter save, on the demo shop: the keys
// to its last form with a change typed, the ENTER that saves, what a failed
// save says, and the keys from that message back to the UPDATE MENU.
struct Save {
  std::string what;
  std::string file;
  std::function<void(const DemoShop&)> prepare;
  std::vector<Step> to_form;
  std::string told;
  std::string back_to_menu;
  // A file size limit that cuts the save short: past the undo journal,
  // inside the record (or inside the new file).
  unsigned long cut_at;
};

const std::string kVendorBox = "VENDOR Update Request";
const std::string kItemBox = "INVENTORY Update Request";
const std::string kStaffBox = "STAFF REQUEST SCREEN";
const std::string kRecordNotSaved = "The record was NOT saved.";

// The current year's line, the last of the demo shop's analysis file, cut
// to its first 13 bytes: the rewrite makes it longer, through a new file.
void shorten_the_current_years_line(const DemoShop& shop) {
  std::string bytes = shop.contents("ANALS.DAT");
  const std::size_t last = bytes.rfind("\r\n", bytes.size() - 3) + 2;
  shop.put("ANALS.DAT", bytes.substr(0, last + 13) + "\r\n");
}

std::vector<Save> saves() {
  const std::vector<Step> to_parameters_company_screen = {
      {"P\r", "Sales Tax [.06500]"},
      {std::string(kUp) + "E" + kDown + "N" + "LPT1" + "07250" + "\r", "Complete this Screen ONLY"},
      {std::string(kUp) + "E", "(E)nter [E]"}};
  return {
      {"vendor, in place",
       "VEND.DAT",
       nullptr,
       {{"V\r", kVendorBox},
        {"\t00000007\r", "VENDOR RECORD UPDATE SCREEN"},
        {"\tDelta Kitchen Co", "[Delta Kitchen Co"}},
       kRecordNotSaved,
       "\rr\r",
       3 * 102 + 60},
      {"inventory item, in place",
       "INVEN.DAT",
       nullptr,
       {{"I\r", kItemBox},
        {"\t0010000100000102\r", "INVENTORY FILE UPDATE SCREEN"},
        {"\t\tChef Knife 9in", "[Chef Knife 9in"}},
       kRecordNotSaved,
       "\rr\r",
       5 * 121 + 60},
      {"staff member, in place",
       "STAFF.DAT",
       nullptr,
       {{"S\r", kStaffBox}, {"N103\r", "UPDATE STAFF RECORDS"}, {"Rosita", "[Rosita"}},
       kRecordNotSaved,
       "\rR\r",
       2 * 140 + 120},
      {"analysis, in place",
       "ANALS.DAT",
       nullptr,
       {{"A\r", "Inventory Analysis Update"}, {"000123456", "[000123456]"}},
       kRecordNotSaved,
       "\r",
       2 * 82 + 76},
      {"analysis, through a new file",
       "ANALS.DAT",
       shorten_the_current_years_line,
       {{"A\r", "Inventory Analysis Update"}, {"000123456", "[000123456]"}},
       kRecordNotSaved,
       "\r",
       100},
      {"parameter save", "POSPAR.DAT", nullptr, to_parameters_company_screen,
       "The parameters were NOT saved.", "\r", 200},
  };
}

void expect_failure(PtyTerminal& terminal, const std::string& told, const std::string& status_line,
                    const std::string& closing_line) {
  ASSERT_TRUE(terminal.wait_for_text(kMessageLine, kMessageColumn, told)) << terminal.screen_text();
  EXPECT_EQ(terminal.text_at(kMessageLine + 2, kMessageColumn, static_cast<int>(status_line.size()) + 1),
            status_line + " ");
  EXPECT_EQ(terminal.text_at(kMessageLine + 4, kMessageColumn, static_cast<int>(closing_line.size())),
            closing_line);
}

const std::string kNothingChanged = "Nothing in the file was changed.";

// ------------------------------------------------------------ two operators

// Two operators look up the same vendor; the second to save is told, the
// first one's change stays, and the second's look-up again shows it.
TEST(FaultTest, TwoOperatorsOnOneShopNeverLoseAChange) {
  const DemoShop shop;
  auto first = start_update_menu(shop);
  auto second = start_update_menu(shop);
  for (PtyTerminal* terminal : {first.get(), second.get()}) {
    take_steps(*terminal, {{"V\r", kVendorBox}, {"\t00001050\r", "[Acme Paper Supply   ]"}});
  }
  const std::string before = shop.contents("VEND.DAT");
  const auto with_name = [&](const std::string& name) {
    std::string expected = before;
    expected.replace(before.find("Acme Paper Supply"), 20, name);
    return expected;
  };

  take_steps(*first, {{"\tAcme Paper & Pulp   \r", kVendorBox}});
  second->send("\tAcme Stationery     \r");
  expect_failure(*second, kRecordNotSaved, "VEND.DAT - STATUS = 94",
                 "Another terminal changed it meanwhile: look it up again.");
  EXPECT_EQ(shop.contents("VEND.DAT"), with_name("Acme Paper & Pulp   "));

  take_steps(
      *second,
      {{"\r", kVendorBox}, {"\r", "[Acme Paper & Pulp   ]"}, {"\tAcme Stationery     \r", kVendorBox}});
  EXPECT_EQ(shop.contents("VEND.DAT"), with_name("Acme Stationery     "));
  for (PtyTerminal* terminal : {first.get(), second.get()}) {
    terminal->send("r\r");
    end_from_the_menu(*terminal);
  }
}

// ---------------------------------------------------------------- full disk

// The file size limit of the running program stands for a full disk: it
// comes in force while the form is shown, and the save runs into it.
TEST(FaultTest, AFullDiskDuringEachSaveIsToldAndChangesNothing) {
  for (const Save& save : saves()) {
    SCOPED_TRACE(save.what);
    const DemoShop shop;
    if (save.prepare) save.prepare(shop);
    const auto before = shop.everything();
    auto terminal = start_update_menu(shop);
    take_steps(*terminal, save.to_form);
    terminal->limit_file_size(save.cut_at);
    terminal->send("\r");
    expect_failure(*terminal, save.told, save.file + " - STATUS = 34", kNothingChanged);
    auto after = shop.everything();
    const std::string log = after["CHANGES.LOG"];
    after.erase("CHANGES.LOG");
    EXPECT_EQ(after, before);
    EXPECT_EQ(log.find("\"outcome\":\"done\""), std::string::npos) << "the log claims a save: " << log;
    terminal->send(save.back_to_menu);
    end_from_the_menu(*terminal);
  }
}

// ---------------------------------------------------------------- read-only

// Permissions refuse nothing to root: these runs are unprivileged. The
// program opens the vendor and inventory files for reading and writing at
// its start, the staff and analysis files when their function begins: a
// file read-only by then is told there, before any form.
TEST(FaultTest, FilesReadOnlyFromTheStartAreToldBeforeAnyForm) {
  const DemoShop shop;
  shop.give_to_unprivileged_user();
  for (const char* name : {"VEND.DAT", "INVEN.DAT", "STAFF.DAT", "ANALS.DAT"}) {
    ASSERT_EQ(::chmod(shop.path(name).c_str(), 0444), 0);
  }
  const auto before = shop.everything();
  auto terminal = start_update_menu(shop, unprivileged());
  take_steps(*terminal, {{"V\r", kVendorBox},
                         {"\t00001050\r", "VEND.DAT - STATUS = 47"},
                         {"\r", kVendorBox},
                         {"r\r", "UPDATE MENU"},
                         {"I\r", kItemBox},
                         {"\t0010000100000101\r", "INVEN.DAT - STATUS = 47"},
                         {"\r", kItemBox},
                         {"r\r", "UPDATE MENU"},
                         {"S\r", kStaffBox},
                         {"N103\r", "STAFF.DAT - STATUS = 37"},
                         {"\r", kStaffBox},
                         {"R\r", "UPDATE MENU"},
                         {"A\r", "ANALS.DAT - STATUS = 37"}});
  EXPECT_TRUE(screen_shows(*terminal, "The file could not be opened."));
  EXPECT_TRUE(screen_shows(*terminal, kNothingChanged));
  terminal->send("\r");
  end_from_the_menu(*terminal);
  EXPECT_EQ(shop.everything(), before);
}

// Made read-only while its form is shown, a file already open stays
// writable, as the system decides. What a save asks for afresh is the
// permission to replace the parameter file and the new file of a save or of
// a longer line: those are refused at the save.
TEST(FaultTest, PermissionsRefusedAtTheSaveAreToldAndChangeNothing) {
  const std::vector<Save> all = saves();
  const auto save_named = [&](const std::string& what) {
    return *std::find_if(all.begin(), all.end(), [&](const Save& s) { return s.what == what; });
  };
  const struct {
    std::string made_read_only;  // a file, or "." for the directory
    Save save;
    std::string status;
  } cases[] = {
      {"POSPAR.DAT", save_named("parameter save"), "37"},
      {".", save_named("parameter save"), "37"},
      {".", save_named("analysis, through a new file"), "37"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save.what + ", read-only " + c.made_read_only);
    const DemoShop shop;
    if (c.save.prepare) c.save.prepare(shop);
    shop.give_to_unprivileged_user();
    const auto before = shop.everything();
    auto terminal = start_update_menu(shop, unprivileged());
    take_steps(*terminal, c.save.to_form);
    const fs::path read_only = shop.path(c.made_read_only);
    const bool directory = c.made_read_only == ".";
    ASSERT_EQ(::chmod(read_only.c_str(), directory ? 0555 : 0444), 0);
    terminal->send("\r");
    expect_failure(*terminal, c.save.told, c.save.file + " - STATUS = " + c.status, kNothingChanged);
    terminal->send(c.save.back_to_menu);
    end_from_the_menu(*terminal);
    ::chmod(read_only.c_str(), directory ? 0755 : 0644);
    EXPECT_EQ(shop.everything(), before);
  }
}

// A rewrite in place needs no new file: where the directory takes none, the
// record is still saved, as before there was an undo journal, and logged in
// the change log the shop already has.
TEST(FaultTest, ARewriteInPlaceInAReadOnlyDirectoryIsStillSaved) {
  const DemoShop shop;
  std::ofstream(shop.path("CHANGES.LOG"));
  shop.give_to_unprivileged_user();
  const std::string before = shop.contents("STAFF.DAT");
  auto terminal = start_update_menu(shop, unprivileged());
  ASSERT_EQ(::chmod(shop.path().c_str(), 0555), 0);
  take_steps(*terminal, {{"S\r", kStaffBox}, {"N103\r", "UPDATE STAFF RECORDS"}, {"Rosita\r", kStaffBox}});
  ::chmod(shop.path().c_str(), 0755);
  std::string expected = before;
  expected.replace(2 * 140 + 3, 12, "Rosita      ");
  EXPECT_EQ(shop.contents("STAFF.DAT"), expected);
  EXPECT_NE(shop.contents("CHANGES.LOG").find("\"new\":\"Rosita      \""), std::string::npos);
  terminal->send("R\r");
  end_from_the_menu(*terminal);
}

// ---------------------------------------------------------- ending signals

// A terminal closed or a program told to end while a form is shown: the
// terminal is given back and no file has changed. Each form gets one of the
// two signals in turn; the analysis form is the same either way.
TEST(FaultTest, EndingSignalsWhileAFormIsShownGiveTheTerminalBackAndChangeNothing) {
  int signal_number = SIGHUP;
  for (const Save& save : saves()) {
    if (save.prepare) continue;
    SCOPED_TRACE(save.what + ", " + ::strsignal(signal_number));
    const DemoShop shop;
    const auto before = shop.everything();
    auto terminal = start_update_menu(shop);
    take_steps(*terminal, save.to_form);
    ASSERT_NO_FATAL_FAILURE(kill_and_expect_terminal_back(*terminal, signal_number));
    EXPECT_EQ(shop.everything(), before);
    signal_number = signal_number == SIGHUP ? SIGTERM : SIGHUP;
  }
}

TEST(FaultTest, AHangUpWhileAFormIsShownChangesNothing) {
  const DemoShop shop;
  const auto before = shop.everything();
  auto terminal = start_update_menu(shop);
  take_steps(*terminal, saves().front().to_form);
  terminal->hang_up();
  const auto ended = terminal->wait_for_exit();
  ASSERT_TRUE(ended.has_value()) << "still running after the hang-up";
  EXPECT_EQ(shop.everything(), before);
}

// ------------------------------------------------------------ damaged files

// `length` bytes that the same name always gives.
std::string random_bytes(const std::string& seed, std::size_t length) {
  std::seed_seq sequence(seed.begin(), seed.end());
  std::mt19937 random(sequence);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Damage done to the shop before the program starts, and a tour of the
// functions that meet it, from the start to the UPDATE MENU once more; or to
// the fatal error line that ends the program.
struct Damage {
  std::string what;
  std::function<void(const DemoShop&)> done;
  std::vector<Step> tour;
  std::string fatal_line = {};
};

void expect_damage_handled(const Damage& damage) {
  SCOPED_TRACE(damage.what);
  const DemoShop shop;
  damage.done(shop);
  const auto before = shop.everything();
  LaunchOptions options;
  options.program = kUpdateProgram;
  options.working_dir = shop.path();
  PtyTerminal terminal(options);
  take_steps(terminal, damage.tour);
  if (damage.fatal_line.empty()) {
    end_from_the_menu(terminal);
  } else {
    const auto ended = terminal.wait_for_exit();
    ASSERT_TRUE(ended.has_value()) << terminal.screen_text();
    EXPECT_EQ(ended->signal, std::nullopt);
    EXPECT_NE(ended->exit_code, 0);
    EXPECT_TRUE(screen_shows(terminal, damage.fatal_line)) << terminal.screen_text();
  }
  EXPECT_EQ(shop.everything(), before);
}

std::vector<Step> tour(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> steps = {{"", "UPDATE MENU"}};
  for (const std::vector<Step>& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}
// A look-up whose outcome is a message (or a box) ending with ENTER, then
// back to the UPDATE MENU.
std::vector<Step> vendor_told(const std::string& number, const std::string& shown) {
  return {{"V\r", kVendorBox}, {"\t" + number + "\r", shown}, {"\r", "(R)eturn"}, {"r\r", "UPDATE MENU"}};
}
std::vector<Step> item_told(const std::string& number, const std::string& shown) {
  return {{"I\r", kItemBox}, {"\t" + number + "\r", shown}, {"\r", "(R)eturn"}, {"r\r", "UPDATE MENU"}};
}
std::vector<Step> staff_told(const std::string& id, const std::string& shown) {
  return {{"S\r", kStaffBox}, {"N" + id + "\r", shown}, {"\r", kStaffBox}, {"R\r", "UPDATE MENU"}};
}
std::vector<Step> menu_letter_told(const std::string& letter, const std::string& shown) {
  return {{letter + "\r", shown}, {"\r", "UPDATE MENU"}};
}

std::function<void(const DemoShop&)> with_random_bytes(std::initializer_list<std::string> names) {
  return [names = std::vector<std::string>(names)](const DemoShop& shop) {
    for (const std::string& name : names) shop.put(name, random_bytes(name, shop.contents(name).size()));
  };
}
using Edit = std::function<void(const DemoShop&)>;
Edit edited(const std::string& name, std::function<void(std::string&)> edit) {
  return [name, edit](const DemoShop& shop) {
    std::string bytes = shop.contents(name);
    edit(bytes);
    shop.put(name, bytes);
  };
}
Edit all_of(std::initializer_list<Edit> edits) {
  return [edits = std::vector<Edit>(edits)](const DemoShop& shop) {
    for (const Edit& edit : edits) edit(shop);
  };
}

// Damaged contents: random bytes in each file, a cut last slot or record, a
// key naming a slot past the end, a bad slot marker, a line without end.
TEST(FaultTest, DamagedFilesEndInAMessageAndAreNeverWritten) {
  const Damage damages[] = {
      {"data files of random bytes",
       with_random_bytes({"VEND.DAT", "INVEN.DAT", "STAFF.DAT", "ANALS.DAT", "POSPAR.DAT"}),
       tour({vendor_told("00001050", "VEND.DAT - STATUS = 30"),
             item_told("0010000100000101", "INVEN.DAT - STATUS = 30"),
             staff_told("103", "not found."),
             menu_letter_told("A", "Requested Year not in File"),
             {{"P\r", "Sales Tax ["}, {"R\r", "UPDATE MENU"}}})},
      {"key files of random bytes", with_random_bytes({"VENKEY.DAT", "INVKEY.DAT"}),
       tour({vendor_told("00001050", "Vendor Code not on file."),
             item_told("0010000100000101", "is not on file.")})},
      {"control files of random bytes",
       with_random_bytes({"VCTRL.DAT", "ICTRL.DAT"}),
       {{"", "VCTRL.DAT"},
        {"", "holds no valid key record range"},
        {"\r", "ICTRL.DAT"},
        {"\r", "UPDATE MENU"},
        {"V\r", kVendorBox},
        {"\t00001050\r", "Vendor Code not on file."},
        {"\r", "(R)eturn"},
        {"r\r", "UPDATE MENU"}}},
      {"a bad slot marker, a cut staff record, a line without end",
       all_of({edited("VEND.DAT", [](std::string& b) { b[101] = '\x1a'; }),
               edited("STAFF.DAT", [](std::string& b) { b.resize(b.size() - 1); }),
               [](const DemoShop& shop) { shop.put("ANALS.DAT", std::string(3 << 20, '7')); }}),
       tour({vendor_told("00001050", "VEND.DAT - STATUS = 30"), staff_told("112", "not found."),
             menu_letter_told("A", "ANALS.DAT - STATUS = 30")})},
      {"vendor file cut in its last slot",
       edited("VEND.DAT", [](std::string& b) { b.resize(b.size() - 50); }),
       tour({{{"V\r", kVendorBox}, {"\t00000056\r", "READ ERROR"}}}),
       "READ ERROR ON VENDOR-FILE - STATUS = 23"},
      {"inventory key past the end",
       edited("INVKEY.DAT", [](std::string& b) { b.replace(b.find("0010000100000101") + 16, 6, "999999"); }),
       tour({{{"I\r", kItemBox}, {"\t0010000100000101\r", "READ ERROR"}}}),
       "READ ERROR ON INVEN-FILE - STATUS = 23"},
  };
  for (const Damage& damage : damages) expect_damage_handled(damage);
}

// A pipe or a directory in place of data files: never waited on, never read
// as records. The key and control files go in a run of their own, as they
// stand before the files they lead to.
TEST(FaultTest, PipesAndDirectoriesInPlaceOfDataFilesEndInAMessage) {
  const auto replaced = [](std::vector<std::string> names, bool by_directory) {
    return [names, by_directory](const DemoShop& shop) {
      for (const std::string& name : names) {
        fs::remove(shop.path(name));
        if (by_directory) {
          fs::create_directory(shop.path(name));
        } else {
          ::mkfifo(shop.path(name).c_str(), 0644);
        }
      }
    };
  };
  const Damage damages[] = {
      // A pipe is empty: the presence check of the staff and analysis files
      // finds nothing. A directory has a size and is refused at the open.
      {"pipes as the data files", replaced({"VEND.DAT", "INVEN.DAT", "STAFF.DAT", "ANALS.DAT"}, false),
       tour({vendor_told("00001050", "VEND.DAT - STATUS = 47"),
             item_told("0010000100000101", "INVEN.DAT - STATUS = 47"),
             menu_letter_told("S", "File is not present,"), menu_letter_told("A", "File is not present,")})},
      {"directories as the data files",
       replaced({"VEND.DAT", "INVEN.DAT", "STAFF.DAT", "ANALS.DAT", "POSPAR.DAT"}, true),
       tour({vendor_told("00001050", "VEND.DAT - STATUS = 47"),
             item_told("0010000100000101", "INVEN.DAT - STATUS = 47"),
             staff_told("103", "STAFF.DAT - STATUS = 30"), menu_letter_told("A", "ANALS.DAT - STATUS = 30"),
             menu_letter_told("P", "POSPAR.DAT - STATUS = 30")})},
      {"pipes as the vendor key and inventory control files", replaced({"VENKEY.DAT", "ICTRL.DAT"}, false),
       tour({vendor_told("00001050", "Vendor Code not on file."),
             item_told("0010000100000101", "is not on file.")})},
      {"directories as the vendor control and inventory key files",
       replaced({"VCTRL.DAT", "INVKEY.DAT"}, true),
       tour({vendor_told("00001050", "Vendor Code not on file."),
             item_told("0010000100000101", "is not on file.")})},
  };
  for (const Damage& damage : damages) expect_damage_handled(damage);
}

}  // namespace
}  // namespace e2e
