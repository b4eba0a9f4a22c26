// The demo shop generator writes a consistent shop and never replaces a
// shop's data files unless told to; its set-up makes a directory a shop for
// the installed suite; the data checker finds damage in a shop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/command_output.h"
#include "e2e/support/demo_shop.h"
#include "e2e/support/pty_terminal.h"
#include "record_layout.h"
#include "tools/csv_export.h"
#include "tools/record_reader.h"
#include "tools/shop_check.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// `extra` is appended as it is, so it must start with a space.
std::string generate(const TempDir& dir, const std::string& extra = "") {
  return std::string(ZK_BIN_DIR) + "/zkshop " + dir.path().string() + extra;
}

// Whether check_shop found the shop clean, with the report it wrote.
struct Checked {
  bool clean;
  std::string text;
};

Checked check_in_process(const fs::path& shop) {
  std::ostringstream report;
  const bool clean = shop_tools::check_shop(shop, report);
  return {clean, report.str()};
}

// The whole file as bytes, read in binary so CR LF stays as it is.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ShopTools, GeneratedShopIsCleanAndTheSameEachTime) {
  TempDir first;
  TempDir second;
  // The same year on both runs, so the two shops can be compared byte for byte.
  ASSERT_EQ(run(generate(first, " --year 2026")).status, 0);
  ASSERT_EQ(run(generate(second, " --year 2026")).status, 0);

  const Checked checked = check_in_process(first.path());
  EXPECT_TRUE(checked.clean) << checked.text;
  for (const char* name : {"VEND.DAT", "VENKEY.DAT", "VCTRL.DAT", "INVEN.DAT", "INVKEY.DAT", "ICTRL.DAT",
                           "STAFF.DAT", "POSPAR.DAT", "ANALS.DAT"}) {
    EXPECT_EQ(contents(first.path() / name), contents(second.path() / name)) << name;
  }
  const std::string analysis = contents(first.path() / "ANALS.DAT");
  EXPECT_NE(analysis.find("\r\n"), std::string::npos);
  // Records of 82 bytes: offset 166 is byte 2 of the third record, where the two-digit year given
  // with --year must stand.
  EXPECT_EQ(analysis.substr(82 * 2 + 2, 2), "26") << "the current year's record comes last";
}

// What a directory holds: each entry's name with its bytes, or with where it
// links to.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // A symbolic link is listed by its target rather than followed, so the set-up's link can be
    // told from a copied program.
    entries[name] =
        entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : contents(entry.path());
  }
  return entries;
}

// Contents the generator never writes, so a replaced POSPAR.DAT shows as a changed value.
const std::string kEditedParameters = "1edited by the shop\r\n";

TEST(ShopTools, GeneratorReplacesAShopsDataFilesOnlyWhenToldTo) {
  TempDir shop;
  {
    std::ofstream edited(shop.path() / "POSPAR.DAT", std::ios::binary);
    edited << kEditedParameters;
  }
  const Output refused = run(generate(shop));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.text.find("already holds POSPAR.DAT; give --overwrite"), std::string::npos)
      << refused.text;
  // The refusal writes nothing at all: the directory still holds only the edited file.
  EXPECT_EQ(listing(shop.path()), (std::map<std::string, std::string>{{"POSPAR.DAT", kEditedParameters}}));

  ASSERT_EQ(run(generate(shop, " --overwrite")).status, 0);
  EXPECT_NE(contents(shop.path() / "POSPAR.DAT"), kEditedParameters);
  EXPECT_TRUE(check_in_process(shop.path()).clean);
}

TEST(ShopTools, AShopThatCannotBeWrittenWholeIsNotWrittenAtAll) {
  TempDir shop;
  // Four blocks of 512 bytes (1 KiB in some shells): INVEN.DAT does not fit.
  const Output failed = run("ulimit -f 4 && " + generate(shop));
  // The file size limit stops the write of INVEN.DAT; the files already written before it must not
  // stay behind either.
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.text.find("cannot write " + (shop.path() / "INVEN.DAT").string() + ": File too large"),
            std::string::npos)
      << failed.text;
  EXPECT_TRUE(listing(shop.path()).empty());
}

// The expected link text uses the resolved path of the installed zkupd, so it matches the link the
// set-up makes whatever ZK_BIN_DIR looks like.
const std::string kUpdateProgramLink = "-> " + fs::canonical(ZK_BIN_DIR "/zkupd").string();

std::string set_up(const TempDir& dir, const std::string& extra = "") {
  return std::string(ZK_BIN_DIR) + "/zkshop --setup " + dir.path().string() + extra;
}

TEST(ShopTools, SetUpLinksTheUpdateProgramAndWritesDataFilesOnlyWhenAsked) {
  TempDir bare;
  const Output linked = run(set_up(bare));
  EXPECT_EQ(linked.status, 0) << linked.text;
  EXPECT_EQ(listing(bare.path()), (std::map<std::string, std::string>{{"zkupd.exe", kUpdateProgramLink}}));
  EXPECT_NE(linked.text.find("holds no data files"), std::string::npos) << linked.text;

  for (const char* data : {" --demo", " --empty"}) {
    SCOPED_TRACE(data);
    TempDir shop;
    ASSERT_EQ(run(set_up(shop, data)).status, 0);
    const auto entries = listing(shop.path());
    // The nine data files of a shop plus the link.
    EXPECT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.at("zkupd.exe"), kUpdateProgramLink);
    EXPECT_TRUE(check_in_process(shop.path()).clean) << "a new shop, demonstration or empty, is consistent";
  }
}

TEST(ShopTools, SetUpNeverTouchesExistingDataFiles) {
  TempDir shop;
  {
    std::ofstream edited(shop.path() / "POSPAR.DAT", std::ios::binary);
    edited << kEditedParameters;
    std::ofstream old_program(shop.path() / "zkupd.exe", std::ios::binary);
    old_program << "an older update program";
  }
  for (const char* data : {" --demo", " --empty"}) {
    SCOPED_TRACE(data);
    const Output refused = run(set_up(shop, data));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.text.find("already holds POSPAR.DAT; the set-up never replaces data files"),
              std::string::npos)
        << refused.text;
    // Still just the edited POSPAR.DAT and the old zkupd.exe after each refusal.
    EXPECT_EQ(listing(shop.path()).size(), 2u) << "nothing written, not even the link";
  }
  // --overwrite with --setup is a usage error, status 2, as the argument cases below also show.
  EXPECT_EQ(run(set_up(shop, " --overwrite")).status, 2);

  // Without --demo or --empty the set-up only makes the link, so it succeeds here, puts the link
  // in place of the old program and leaves the data file alone.
  ASSERT_EQ(run(set_up(shop)).status, 0);
  EXPECT_EQ(listing(shop.path()), (std::map<std::string, std::string>{{"POSPAR.DAT", kEditedParameters},
                                                                      {"zkupd.exe", kUpdateProgramLink}}));
}

// The administrator's way in: set up an empty directory, start the menu there,
// and the update program starts from it.
TEST(ShopTools, TheMenuStartsTheUpdateProgramInASetUpShop) {
  TempDir shop;
  ASSERT_EQ(run(set_up(shop, " --empty")).status, 0);
  LaunchOptions options;
  options.program = ZK_BIN_DIR "/zkmenu";
  options.working_dir = shop.path();
  PtyTerminal terminal(options);
  // Each key is sent only after the screen it answers has appeared; x answers the Press Any Key
  // prompt, then E leaves the menu, which must end with status 0.
  ASSERT_TRUE(terminal.wait_for_text(13, 22, "(E)xit")) << terminal.screen_text();
  terminal.send("U");
  ASSERT_TRUE(terminal.wait_for_text(5, 45, "UPDATE MENU")) << terminal.screen_text();
  terminal.send("E\r");
  ASSERT_TRUE(terminal.wait_for_text(24, 20, "Press Any Key")) << terminal.screen_text();
  terminal.send("xE");
  const auto ended = terminal.wait_for_exit();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->exit_code, 0);
}

TEST(ShopTools, CheckerReportsDamageWithFileRecordAndWhat) {
  struct Damage {
    const char* file;
    long offset;
    std::string bytes;
    std::vector<std::string> reports;
  };
  // Each case overwrites bytes at an offset and expects each listed report. The offsets follow the
  // record sizes: VEND.DAT slots hold 100 bytes before their marker, so 101 is the marker's second
  // byte, and NUL there empties slot 1; VENKEY.DAT records are 16 bytes with the key first,
  // INVKEY.DAT 24, POSPAR.DAT 82 with the type first, STAFF.DAT 140 with the personal id first.
  const Damage cases[] = {
      {"VENKEY.DAT", 0, "9", {"VENKEY.DAT record 2: key not ascending"}},
      {"VEND.DAT", 101, "X", {"VEND.DAT record 1: slot marker \".X\" is neither CR LF nor CR NUL"}},
      {"VEND.DAT",
       101,
       std::string(1, '\0'),
       {"VENKEY.DAT record 5: points at VEND.DAT record 1, which holds no record"}},
      {"VCTRL.DAT",
       11,
       "X",
       {"VCTRL.DAT record 1: next key record number (bytes 6-11) \"00001X\" is not all digits"}},
      // Key record 1 no longer names the vendor it points at, and a later key
      // names the same vendor again.
      {"VENKEY.DAT",
       7,
       "8",
       {"VENKEY.DAT record 1: key \"00000008\" but VEND.DAT record 4 holds \"00000007\""}},
      {"VENKEY.DAT",
       16 + 6,
       "07",
       {"VENKEY.DAT record 2: key \"00000007\" repeats key record 1",
        "VENKEY.DAT record 2: key \"00000007\" but VEND.DAT record 13 holds \"00000056\""}},
      {"INVKEY.DAT",
       24 * 3 + 15,
       "7",
       {"INVKEY.DAT record 4: key \"0010000100000127\" but INVEN.DAT record"}},
      // The fourth parameter record given a type that does not exist, then one
      // that the third already has.
      {"POSPAR.DAT",
       82 * 3,
       "9",
       {"POSPAR.DAT record 4: type \"9\" is not a parameter record type",
        "POSPAR.DAT: no record of type \"4\""}},
      {"POSPAR.DAT",
       82 * 3,
       "3",
       {"POSPAR.DAT record 4: type \"3\" repeats record 3", "POSPAR.DAT: no record of type \"4\""}},
      {"STAFF.DAT", 140 * 2, "101", {"STAFF.DAT record 3: personal id 101 repeats record 1"}},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(std::string(d.file) + " at " + std::to_string(d.offset));
    // A fresh shop for each case, so damage from one case never shows in the next.
    const DemoShop shop;
    std::string bytes = shop.contents(d.file);
    // Overwrites exactly as many bytes as it brings, so the file keeps its length and record
    // boundaries.
    bytes.replace(static_cast<std::size_t>(d.offset), d.bytes.size(), d.bytes);
    shop.put(d.file, bytes);

    const Checked checked = check_in_process(shop.path());
    EXPECT_FALSE(checked.clean);
    for (const std::string& report : d.reports)
      EXPECT_NE(checked.text.find(report), std::string::npos) << checked.text;
  }
}

// Thirty staff records of blanks, each with thirteen fields wrong, after the
// six sound ones: the first twenty are named, the other ten counted.
TEST(ShopTools, CheckerNamesTheFirstTwentyDamagedRecordsOfAFileAndCountsTheRest) {
  const DemoShop shop;
  std::string staff = shop.contents("STAFF.DAT");
  // Thirty blank records of 140 bytes, which become records 7 to 36.
  for (int record = 0; record < 30; ++record) staff += std::string(140, ' ');
  shop.put("STAFF.DAT", staff);

  const Checked checked = check_in_process(shop.path());
  EXPECT_FALSE(checked.clean);
  // Record 26 is the twentieth damaged one (7 + 19), so the last named; records 27 to 36 are only
  // counted, 36 - 26 = 10.
  EXPECT_NE(checked.text.find("STAFF.DAT record 26: amount 12 (bytes 129-137)"), std::string::npos)
      << checked.text;
  EXPECT_EQ(checked.text.find("STAFF.DAT record 27:"), std::string::npos) << checked.text;
  EXPECT_TRUE(checked.text.ends_with("STAFF.DAT: 10 more damaged records\n")) << checked.text;
}

// What the record reader makes of a file's bytes: each record as
// "number:bytes", then each framing problem as "number: what".
std::vector<std::string> read_back(const update::RecordLayout& layout, const std::string& bytes) {
  const TempDir dir;
  const fs::path file = dir.path() / "FILE.DAT";
  std::ofstream(file, std::ios::binary) << bytes;
  shop_tools::RecordReader reader(layout);
  // A file that cannot be opened fails the test but still yields what the loop reads.
  EXPECT_TRUE(reader.open(file.string())) << reader.failure();
  std::vector<std::string> seen;
  for (;;) {
    const shop_tools::Record* record = reader.next();
    // Problems are read after every next(), the last one returning null too, so a problem found at
    // the end of the file, such as a record cut short, still shows.
    for (const shop_tools::FramingProblem& problem : reader.problems())
      seen.push_back(std::to_string(problem.record) + ": " + problem.what);
    if (!record) return seen;
    seen.push_back(std::to_string(record->number) + ":" + record->bytes);
  }
}

// Four-byte records with no fields, one layout per organisation, so the cases test framing alone.
constexpr update::RecordLayout kRelative{"R.DAT", update::Organisation::relative, 4, {}};
constexpr update::RecordLayout kRecordSequential{"S.DAT", update::Organisation::record_sequential, 4, {}};
constexpr update::RecordLayout kLineSequential{"L.DAT", update::Organisation::line_sequential, 4, {}};

TEST(ShopTools, RecordReaderFramesEachOrganisation) {
  // The reader's buffer is 64 KiB: these lines end or hold a CR where it ends.
  const std::string long_line(65535, 'x');
  struct Case {
    const update::RecordLayout& layout;
    std::string bytes;
    std::vector<std::string> seen;
  };
  // Relative slots are 4 bytes plus CR LF for a record or CR NUL for an empty slot, which is
  // skipped but still numbered, hence 3:efgh. Line-sequential lines are padded with spaces to 4 or
  // cut to 4. A Ctrl-Z after an ended line ends the file, but inside an unended line it is kept.
  // 65535 x's plus CR and y make 65537 characters, across the reader's buffer end.
  const Case cases[] = {
      {kRelative, std::string("abcd\r\nxxxx\r\0efgh\r\n", 18), {"1:abcd", "3:efgh"}},
      {kRelative,
       "abcd\rXefgh\r\n",
       {"1: slot marker \".X\" is neither CR LF nor CR NUL", "1:abcd", "2:efgh"}},
      {kRelative, "abcd\r\nab", {"1:abcd", "2: cut short: the last slot has 2 of 6 bytes"}},
      {kRecordSequential,
       "abcdefghij",
       {"1:abcd", "2:efgh", "3: cut short: the last record has 2 of 4 bytes"}},
      {kLineSequential, "ab\r\n\r\ncd\n", {"1:ab  ", "2:    ", "3: line not ended by CR LF", "3:cd  "}},
      {kLineSequential, "ab\r", {"1: line not ended by CR LF", "1:ab  "}},
      {kLineSequential, "abcdef\r\n", {"1: 6 characters, longer than 4", "1:abcd"}},
      {kLineSequential, "a\rb\r\n", {"1: CR or NUL inside the line", "1:a\rb "}},
      {kLineSequential,
       std::string("a\0b\r\n", 5),
       {"1: CR or NUL inside the line", std::string("1:a\0b ", 6)}},
      {kLineSequential, "ab\r\n\x1a", {"1:ab  "}},
      {kLineSequential, "\x1a", {}},
      {kLineSequential, "ab\x1a", {"1: line not ended by CR LF", "1:ab\x1a "}},
      {kLineSequential, long_line + "\r\n", {"1: 65535 characters, longer than 4", "1:xxxx"}},
      {kLineSequential,
       long_line + "\ry\r\n",
       {"1: CR or NUL inside the line", "1: 65537 characters, longer than 4", "1:xxxx"}},
  };
  for (const Case& c : cases) {
    // Only the first 20 bytes name a case, which keeps the 64 KiB lines out of the trace.
    SCOPED_TRACE(c.bytes.substr(0, 20));
    EXPECT_EQ(read_back(c.layout, c.bytes), c.seen);
  }
}

// Bytes of the process's address space now, from /proc.
std::size_t address_space_in_use() {
  // VmSize is given in kB, hence times 1024; 0 when the line is missing.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// A shop whose ANALS.DAT ends in a line of 256 MiB and whose VEND.DAT ends
// in 2 MiB of damaged slots, both
// sparse, checked and exported by a child allowed 64 MiB more address space
// than it started with. Its exit status tells what the child found.
TEST(ShopTools, AFileOfAnySizeIsCheckedAndExportedInBoundedMemory) {
  const DemoShop shop;
  // resize_file fills with zero bytes, so ANALS.DAT's last line runs to the end of the file:
  // 268435456 - 3 * 82 = 268435210 characters, the number the child looks for.
  fs::resize_file(shop.path("ANALS.DAT"), std::uintmax_t{256} << 20);
  fs::resize_file(shop.path("VEND.DAT"), std::uintmax_t{2} << 20);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit is counted from what the process maps now, so only what checking and exporting
    // take is bounded; 64 << 20 is 64 MiB.
    const rlimit limit{address_space_in_use() + (64 << 20), RLIM_INFINITY};
    // Statuses 3 to 7 each name the step that failed, which the parent reads back from
    // WEXITSTATUS.
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    std::ostringstream report;
    if (shop_tools::check_shop(shop.path(), report)) _exit(4);
    if (report.str().find("ANALS.DAT record 4: 268435210 characters, longer than 80") == std::string::npos)
      _exit(5);
    if (report.str().find("VEND.DAT: 20528 more damaged records") == std::string::npos) _exit(6);
    std::ofstream nowhere("/dev/null");
    for (const update::RecordLayout* file : {&update::layout::kAnalysis, &update::layout::kVendor})
      if (shop_tools::export_csv((shop.path() / file->file).string(), *file, nowhere, report) !=
          shop_tools::ExportOutcome::damaged_skipped)
        _exit(7);
    // _exit rather than return, so the child never goes back into the test framework.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by running out of memory or by an abort shows here as a signal.
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Side files that zkupd set aside are someone's to look at; a side file in
// use (or left by a killed run, which the next run takes over) is not.
TEST(ShopTools, CheckerReportsSideFilesSetAside) {
  const DemoShop shop;
  // The expected text below is exact, so the plain .VEND.DAT.undo must give no line at all.
  for (const char* name : {".VEND.DAT.undo.set-aside-2", ".POSPAR.DAT.new.set-aside-1", ".VEND.DAT.undo"})
    shop.put(name, "left");
  const Checked checked = check_in_process(shop.path());
  EXPECT_FALSE(checked.clean);
  EXPECT_EQ(
      checked.text,
      ".POSPAR.DAT.new.set-aside-1: set aside by zkupd, which could not use it: look at it, then remove it\n"
      ".VEND.DAT.undo.set-aside-2: set aside by zkupd, which could not use it: look at it, then remove it\n");
}

TEST(ShopTools, CheckerChecksTheCurrentDirectoryAndTellsItsUsage) {
  TempDir shop;
  ASSERT_EQ(run(generate(shop)).status, 0);
  const std::string zkcheck = std::string(ZK_BIN_DIR) + "/zkcheck";
  // With no argument zkcheck checks the working directory and prints only ok for a sound shop.
  EXPECT_EQ(run("cd " + shop.path().string() + " && " + zkcheck).text, "ok\n");
  fs::remove(shop.path() / "ICTRL.DAT");
  const Output missing = run("cd " + shop.path().string() + " && " + zkcheck);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.text.find("ICTRL.DAT: cannot read: No such file or directory"), std::string::npos)
      << missing.text;

  const Output help = run(zkcheck + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.text.starts_with("usage: zkcheck [DIR]")) << help.text;
  EXPECT_EQ(run(zkcheck + " --frobnicate").status, 2);
  // A plain file in place of the directory is a usage error.
  EXPECT_EQ(run(zkcheck + " " + (shop.path() / "VEND.DAT").string()).status, 2) << "not a directory";
}

// Arguments that make no sense: the problem in one line, then the usage.
TEST(ShopTools, EachToolNamesWhatIsWrongWithItsArgumentsBeforeItsUsage) {
  struct Case {
    std::string arguments;
    std::string first_lines;
  };
  const Case cases[] = {
      {"zkshop --setup --overwrite",
       "zkshop: --overwrite does not go with --setup: the set-up never replaces data files\nusage: zkshop "},
      {"zkshop --demo --empty", "zkshop: --demo and --empty: give one of them, once\nusage: zkshop "},
      {"zkshop shop --empty",
       "zkshop: --demo and --empty go with --setup; without it zkshop writes the demonstration "
       "shop\nusage: "},
      {"zkcheck a b", "zkcheck: one directory at a time\nusage: zkcheck "},
      {"zkcheck /nonexistent", "zkcheck: /nonexistent does not exist\n"},
      {"zkexport a b", "zkexport: one file at a time; --all exports them all\nusage: zkexport "},
      {"zkexport --as VEND.DAT", "zkexport: --as takes a file name, then the file\nusage: zkexport "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Output output = run(std::string(ZK_BIN_DIR) + "/" + c.arguments);
    // Every bad argument list is a usage error, status 2.
    EXPECT_EQ(output.status, 2);
    EXPECT_TRUE(output.text.starts_with(c.first_lines)) << output.text;
  }
}

// --help and --version print and end, the full-screen programs too.
TEST(ShopTools, EveryProgramAnswersVersionAndHelp) {
  const Output versions =
      run("cd " ZK_BIN_DIR " && for p in zkmenu zkupd zkshop zkcheck zkexport; do ./$p --version; done");
  // Each program prints its name and version on a line of its own.
  EXPECT_EQ(versions.text, "zkmenu 1.0\nzkupd 1.0\nzkshop 1.0\nzkcheck 1.0\nzkexport 1.0\n");
  const Output help = run("cd " ZK_BIN_DIR " && ./zkmenu --help && ./zkupd --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.text.starts_with("usage: zkmenu\n")) << help.text;
  EXPECT_NE(help.text.find("\nusage: zkupd\n"), std::string::npos) << help.text;
}

TEST(ShopTools, CheckerDoesNotWaitOnAPipeInPlaceOfADataFile) {
  const DemoShop shop;
  fs::remove(shop.path("VEND.DAT"));
  // Opening a named pipe for reading blocks until a writer comes, so the checker must refuse it as
  // not a plain file instead of opening it.
  ASSERT_EQ(mkfifo(shop.path("VEND.DAT").c_str(), 0600), 0);
  const Checked checked = check_in_process(shop.path());
  EXPECT_FALSE(checked.clean);
  EXPECT_NE(checked.text.find("VEND.DAT: cannot read: not a plain file"), std::string::npos) << checked.text;
}

}  // namespace
}  // namespace e2e
