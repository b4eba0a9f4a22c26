// The change log: its lines byte for byte, what a reader refuses, and the
// saves of the data-file layer, which log every change before making it and
// agree with the files after any failure or kill.
#include "update/change_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "framing.h"
#include "update/data_file.h"
#include "update/support/child_process.h"
#include "update/support/file_changes.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

using testing_support::in_child_process;
using testing_support::ShopDirectory;

// Holds the name field and both records with bytes 0x82 and 0xFF, a quote, a backslash and the
// control byte 0x01. This exercises escaping and the conversion to UTF-8 that the expected line
// shows. undoes is empty.
ChangeEntry sample_entry() {
  return {"1765790000-42-1",
          "2026-12-15T09:30:00+01:00",
          "anna",
          "pts/3",
          "zkupd",
          "1.0.0",
          "VEND.DAT",
          "00001050",
          204,
          {{"name", "CAF\x82 \"A\\B\"", "CAF\x82 \x01"}},
          "OLD\x82",
          "NEW\xff",
          ""};
}

TEST(ChangeLogTest, LinesAreWrittenByteForByte) {
  // Members appear in a fixed order, and an empty undoes is left out entirely. The line ends in a
  // single "\n".
  EXPECT_EQ(intended_line(sample_entry()),
            "{\"id\":\"1765790000-42-1\",\"time\":\"2026-12-15T09:30:00+01:00\",\"user\":\"anna\","
            "\"terminal\":\"pts/3\",\"program\":\"zkupd\",\"version\":\"1.0.0\",\"file\":\"VEND.DAT\","
            "\"key\":\"00001050\",\"position\":204,\"changes\":[{\"field\":\"name\","
            "\"old\":\"CAF\xc3\xa9 \\\"A\\\\B\\\"\",\"new\":\"CAF\xc3\xa9 \\u0001\"}],"
            "\"old\":\"OLD\xc3\xa9\",\"new\":\"NEW\xc2\xa0\"}\n");
  // With no field changes, the array is written as [], and a non-empty undoes becomes the last
  // member.
  ChangeEntry undo = sample_entry();
  undo.changes.clear();
  undo.undoes = "1765780000-7-2";
  const std::string line = intended_line(undo);
  EXPECT_EQ(
      line.substr(line.find("\"changes\"")),
      "\"changes\":[],\"old\":\"OLD\xc3\xa9\",\"new\":\"NEW\xc2\xa0\",\"undoes\":\"1765780000-7-2\"}\n");
  // Status ok is written as "done" with no status member. Any other status is written as "failed"
  // with its two-character code, for example no_space as "34".
  EXPECT_EQ(outcome_line({"9-9-9", status::ok}), "{\"id\":\"9-9-9\",\"outcome\":\"done\"}\n");
  EXPECT_EQ(outcome_line({"9-9-9", status::no_space}),
            "{\"id\":\"9-9-9\",\"outcome\":\"failed\",\"status\":\"34\"}\n");
}

TEST(ChangeLogTest, EveryByteOfARecordComesBack) {
  ChangeEntry entry = sample_entry();
  // old_record gains all 256 byte values, so an equal round trip shows that every byte survives.
  // The newline check shows that none of them was written raw as a line break.
  for (int byte = 0; byte < 256; ++byte) entry.old_record += static_cast<char>(byte);
  entry.undoes = "1-2-3";
  const std::string line = intended_line(entry);
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  // parse_log_line takes a line without its trailing newline.
  const std::optional<LogLine> parsed = parse_log_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(parsed && parsed->entry);
  EXPECT_EQ(*parsed->entry, entry);
  const std::optional<LogLine> outcome =
      parse_log_line("{\"id\":\"9-9-9\",\"outcome\":\"failed\",\"status\":\"34\"}");
  ASSERT_TRUE(outcome && outcome->outcome);
  EXPECT_EQ(outcome->outcome->status, status::no_space);
}

TEST(ChangeLogTest, DamagedLinesAreRefused) {
  const std::string whole = intended_line(sample_entry());
  for (const std::string& line : {
           std::string(""), std::string("not json"),
           whole.substr(0, whole.size() / 2),                     // cut short by a full disk
           whole.substr(0, whole.size() - 1) + "{\"id\":\"1\"}",  // another line run into it
           std::string("{\"id\":\"1\",\"outcome\":\"maybe\"}"),   // no such outcome
           std::string("{\"id\":\"1\",\"outcome\":\"failed\",\"status\":\"00\"}"),
           std::string("{\"id\":\"1\",\"outcome\":\"done\",\"colour\":\"red\"}"),  // unknown member
           std::string("{\"id\":\"1\",\"time\":\"t\",\"file\":\"VEND.DAT\",\"position\":1}"),  // no changes
           std::string("{\"id\":\"1\",\"outcome\":\"done\",\"status\":\"\\u4e00\"}"),  // not in the code page
           std::string("{\"outcome\":\"done\"}"),                                      // no ID
       }) {
    // Each of these lines must parse to nothing: truncated, joined, an unknown outcome, a failed
    // outcome with status "00", an extra member, an entry without changes, a status outside the
    // code page, or a missing id.
    EXPECT_FALSE(parse_log_line(line)) << line;
  }
}

TEST(ChangeLogTest, FieldsAreNamedFromTheRecordLayout) {
  // The record is 100 bytes: an 8-byte key, a 20-byte name and then bytes without a field name.
  const std::string vendor = "00001050ACME                " + std::string(72, ' ');
  std::string renamed = vendor;
  renamed.replace(8, 4, "ACNE");
  renamed[99] = 'x';
  // Bytes past the named fields are reported as one range, "bytes 94-99", even though only byte 99
  // differs.
  EXPECT_EQ(changed_fields("VEND.DAT", vendor, renamed),
            (std::vector<FieldChange>{{"name", "ACME                ", "ACNE                "},
                                      {"bytes 94-99", "      ", "     x"}}));
  EXPECT_EQ(record_key("VEND.DAT", vendor), "00001050");
  const std::string shop = "107250" + std::string(74, ' ');
  std::string changed = shop;
  changed.replace(1, 5, "08000");
  changed[40] = 'z';
  // A parameter record of type 1 has a sales tax field at bytes 1-5. A change at byte 40 is
  // reported as the unnamed range "bytes 33-79".
  EXPECT_EQ(changed_fields("POSPAR.DAT", shop, changed),
            (std::vector<FieldChange>{
                {"sales tax", "07250", "08000"},
                {"bytes 33-79", std::string(47, ' '), std::string(7, ' ') + "z" + std::string(39, ' ')}}));
  EXPECT_EQ(record_key("POSPAR.DAT", changed), "1");
  // The key is the part of the record that identifies it. That is bytes 2-3 for ANALS.DAT ("26"),
  // the record type for POSPAR.DAT, and the first 16 bytes for INVEN.DAT.
  EXPECT_EQ(record_key("ANALS.DAT", "0026" + std::string(76, '0')), "26");
  EXPECT_EQ(record_key("INVEN.DAT", "0001000200000003" + std::string(103, '0')), "0001000200000003");
}

// ------------------------------------------------------------ the saves

std::vector<std::string> log_lines() {
  // The log is opened by its bare name, relative to the working directory. getline drops each
  // newline, so a final line without one is still returned.
  std::ifstream in(std::string(disk::kChangeLogName), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Parsed {
  std::vector<ChangeEntry> entries;
  std::vector<ChangeOutcome> outcomes;
  int damaged = 0;
};

// A line that does not parse is only counted as damaged. A parsed line holds either an entry or an
// outcome.
Parsed parsed_log() {
  Parsed parsed;
  for (const std::string& line : log_lines()) {
    const std::optional<LogLine> read = parse_log_line(line);
    if (!read) {
      ++parsed.damaged;
    } else if (read->entry) {
      parsed.entries.push_back(*read->entry);
    } else {
      parsed.outcomes.push_back(*read->outcome);
    }
  }
  return parsed;
}

// A save whose records before and after are known.
struct Save {
  const char* what;
  std::string name;
  std::string before;
  std::string after;
  std::function<void()> run;
  std::string key;
  // This is the byte offset of the changed record. A vendor record is 100 bytes plus CRLF, so the
  // second starts at 102. Staff records are 140 bytes with no separator, so it is 140. Analysis
  // records give 82, and the sixth parameter line gives 5 * 82 = 410.
  std::uint64_t position;
};

// Lets gtest print a Save parameter by its description.
void PrintTo(const Save& save, std::ostream* out) { *out << save.what; }

// 8 + 92 makes a 100-byte vendor record, and "00" + year + 76 makes an 80-byte analysis record.
std::string vendor(const char* code, char fill) { return code + std::string(92, fill); }
std::string analysis(const char* year, char fill) { return "00" + std::string(year) + std::string(76, fill); }
std::string parameters(char company_fill) {
  std::string bytes;
  for (char type = '1'; type <= '7'; ++type) {
    bytes += type + std::string(79, type == '6' ? company_fill : ' ') + "\r\n";
  }
  return bytes;
}

// Record 2 is rewritten through a fresh DataFile for each call.
void rewrite_second(const RecordLayout& layout, const std::string& record) {
  DataFile file(layout);
  testing_support::rewrite_record(file, 2, record);
}

void save_parameters(char company_fill) {
  DataFile pospar(layout::kParameters);
  testing_support::save_parameters(
      pospar, [company_fill](char type) { return type + std::string(79, type == '6' ? company_fill : ' '); });
}

std::vector<Save> saves() {
  return {
      {"vendor rewrite", "VEND.DAT", vendor("00000001", 'a') + "\r\n" + vendor("00000002", 'b') + "\r\n",
       vendor("00000001", 'a') + "\r\n" + vendor("00000002", 'N') + "\r\n",
       [] { rewrite_second(layout::kVendor, vendor("00000002", 'N')); }, "00000002", 102},
      {"staff rewrite", "STAFF.DAT", "101" + std::string(137, 'a') + "102" + std::string(137, 'b'),
       "101" + std::string(137, 'a') + "102" + std::string(137, 'N'),
       [] { rewrite_second(layout::kStaff, "102" + std::string(137, 'N')); }, "102", 140},
      {"analysis rewrite", "ANALS.DAT", analysis("25", '1') + "\r\n" + analysis("26", '2') + "\r\n",
       analysis("25", '1') + "\r\n" + analysis("26", '9') + "\r\n",
       [] { rewrite_second(layout::kAnalysis, analysis("26", '9')); }, "26", 82},
      {"parameter save", "POSPAR.DAT", parameters('c'), parameters('N'), [] { save_parameters('N'); }, "6",
       5 * 82},
  };
}

// The log and the file agree: a file that holds the new record has an entry
// for it that did not fail, and a file that holds the old one has no entry
// marked done. Returns whether the change was made.
bool expect_log_agrees(const Save& save, const std::string& found) {
  EXPECT_TRUE(found == save.before || found == save.after) << found;
  const Parsed log = parsed_log();
  const bool changed = found == save.after;
  // Each test makes one save, so more than one entry would mean a duplicate.
  EXPECT_LE(log.entries.size(), 1u);
  if (changed) {
    EXPECT_EQ(log.entries.size(), 1u);
  }
  for (const ChangeOutcome& outcome : log.outcomes) {
    // Every outcome must match the file: done only if the new record is there, failed only if it
    // is not.
    EXPECT_EQ(outcome.status == status::ok, changed) << outcome.status;
  }
  return changed;
}

std::string as_the_next_run_finds(const std::string& name) {
  for (const Save& save : saves()) {
    if (save.name != name) continue;
    // Only the four file names used in saves() occur, so anything that is not one of the first
    // three is the parameter file.
    const RecordLayout& layout = name == "VEND.DAT"    ? layout::kVendor
                                 : name == "STAFF.DAT" ? layout::kStaff
                                 : name == "ANALS.DAT" ? layout::kAnalysis
                                                       : layout::kParameters;
    DataFile file(layout);
    // The file is opened for input as a later run would, so the contents read afterwards are what
    // that run sees.
    file.open_input();
    file.close();
  }
  return ShopDirectory::contents(name);
}

TEST(ChangeLogTest, ASaveLogsEachChangedRecordAndItsOutcome) {
  for (const Save& save : saves()) {
    SCOPED_TRACE(save.what);
    const ShopDirectory shop;
    ShopDirectory::put(save.name, save.before);
    ::chmod(save.name.c_str(), 0640);
    save.run();
    ASSERT_EQ(ShopDirectory::contents(save.name), save.after);
    const Parsed log = parsed_log();
    ASSERT_EQ(log.entries.size(), 1u);
    const ChangeEntry& entry = log.entries[0];
    EXPECT_EQ(entry.file, save.name);
    EXPECT_EQ(entry.key, save.key);
    EXPECT_EQ(entry.position, save.position);
    EXPECT_EQ(save.before.substr(save.position, entry.old_record.size()), entry.old_record);
    EXPECT_EQ(save.after.substr(save.position, entry.new_record.size()), entry.new_record);
    EXPECT_FALSE(entry.changes.empty());
    ASSERT_EQ(log.outcomes.size(), 1u);
    EXPECT_EQ(log.outcomes[0].id, entry.id);
    EXPECT_EQ(log.outcomes[0].status, status::ok);
    struct stat created {};
    ASSERT_EQ(::stat(std::string(disk::kChangeLogName).c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0640u) << "the log takes the data file's mode";

    // Rewriting identical bytes must add nothing, leaving only the entry and its outcome.
    save.run();  // the same bytes again: nothing to log
    EXPECT_EQ(log_lines().size(), 2u);
  }
}

TEST(ChangeLogTest, ALogThatCannotBeWrittenStopsTheSave) {
  for (const Save& save : saves()) {
    SCOPED_TRACE(save.what);
    const ShopDirectory shop;
    ShopDirectory::put(save.name, save.before);
    ShopDirectory::put("elsewhere", "");
    // The log name is a link. The save must neither happen nor write into the target.
    std::filesystem::create_symlink("elsewhere", std::string(disk::kChangeLogName));
    save.run();
    EXPECT_EQ(ShopDirectory::contents(save.name), save.before);
    EXPECT_EQ(ShopDirectory::contents("elsewhere"), "") << "written through a link";
  }
}

TEST(ChangeLogTest, ARefusedSaveIsToldWithItsStatus) {
  const ShopDirectory shop;
  ShopDirectory::put("VEND.DAT", vendor("00000001", 'a') + "\r\n");
  // A directory at the log's name cannot be opened as a file. The rewrite then reports "30" and
  // leaves the record unchanged.
  std::filesystem::create_directory(std::string(disk::kChangeLogName));
  DataFile file(layout::kVendor);
  file.open_input_output();
  file.set_relative_record_number(1);
  file.read_by_number();
  file.record_area() = vendor("00000001", 'N');
  file.rewrite();
  EXPECT_EQ(file.status(), "30");
  EXPECT_EQ(ShopDirectory::contents("VEND.DAT"), vendor("00000001", 'a') + "\r\n");
}

// A line that a killed run left unfinished stays a damaged line of its own,
// and an append that a full disk cuts short is cut off again.
TEST(ChangeLogTest, AnUnfinishedLineNeverSpoilsTheNextEntry) {
  const std::vector<Save> all = saves();
  const Save& save = all.front();
  const ShopDirectory shop;
  ShopDirectory::put(save.name, save.before);
  // A log ending in an unfinished line without a newline. Afterwards exactly one damaged line, one
  // entry and one outcome must parse, so the new entry began on a line of its own.
  ShopDirectory::put(std::string(disk::kChangeLogName), "{\"id\":\"1-1-1\",\"ti");
  save.run();
  const Parsed parsed = parsed_log();
  EXPECT_EQ(parsed.damaged, 1);
  EXPECT_EQ(parsed.entries.size(), 1u);
  EXPECT_EQ(parsed.outcomes.size(), 1u);

  const std::string log = ShopDirectory::contents(std::string(disk::kChangeLogName));
  ShopDirectory::put(save.name, save.before);
  EXPECT_EQ(in_child_process([&] {
              // With SIGXFSZ ignored, a write past the size limit fails instead of killing the
              // child. The limit leaves 50 bytes for the entry, which is too few for a whole line.
              std::signal(SIGXFSZ, SIG_IGN);
              const rlimit file_size{log.size() + 50, log.size() + 50};
              ::setrlimit(RLIMIT_FSIZE, &file_size);
              save.run();
              return std::string("finished");
            }),
            "finished");
  EXPECT_EQ(ShopDirectory::contents(save.name), save.before);
  // The cut-off append must be removed again, leaving the log exactly as it was.
  EXPECT_EQ(ShopDirectory::contents(std::string(disk::kChangeLogName)), log);
}

// Every call of a save made to fail in turn (a full disk, a failing disk):
// the log and the file agree, also for the next run.
TEST(ChangeLogTest, WhicheverCallFailsTheLogSaysWhatTheFileHolds) {
  for (const Save& save : saves()) {
    for (const int error : {EIO, ENOSPC}) {
      SCOPED_TRACE(std::string(save.what) + ", " + std::to_string(error));
      std::optional<ShopDirectory> shop(std::in_place);
      ShopDirectory::put(save.name, save.before);
      {
        // Passing the largest count means no call fails. This run only counts the calls that
        // FailureInjection::calls then reports.
        const FailureInjection counting(std::numeric_limits<std::uint64_t>::max(), error);
        save.run();
      }
      const std::uint64_t calls = FailureInjection::calls();
      int made = 0, not_made = 0;
      // Each call in turn is made the first to fail. Both made and not_made must be non-zero,
      // showing that failures fall both before and after the change lands.
      for (std::uint64_t first_failing = 1; first_failing <= calls; ++first_failing) {
        SCOPED_TRACE(first_failing);
        // Replaces the directory, so every attempt starts from the original file and no log.
        shop.emplace();  // without what a failed save left beside the file
        ShopDirectory::put(save.name, save.before);
        {
          const FailureInjection failing(first_failing, error);
          save.run();
        }
        (expect_log_agrees(save, as_the_next_run_finds(save.name)) ? made : not_made)++;
      }
      EXPECT_GT(made, 0);
      EXPECT_GT(not_made, 0);
    }
  }
}

// A run killed at each of its calls in turn, a save a case.
class KilledAtAnyCall : public ::testing::TestWithParam<Save> {};

TEST_P(KilledAtAnyCall, TheLogSaysWhatTheFileHolds) {
  const Save& save = GetParam();
  std::optional<ShopDirectory> shop(std::in_place);
  ShopDirectory::put(save.name, save.before);
  {
    const FailureInjection counting(std::numeric_limits<std::uint64_t>::max(), EIO);
    save.run();
  }
  const std::uint64_t calls = FailureInjection::calls();
  int made = 0, not_made = 0, unconfirmed = 0;
  // Going one past the counted calls gives a run that no kill reaches, which must finish.
  for (std::uint64_t killed_at = 1; killed_at <= calls + 1; ++killed_at) {
    SCOPED_TRACE(killed_at);
    shop.emplace();  // without what a killed run left beside the file
    ShopDirectory::put(save.name, save.before);
    const std::string outcome = in_child_process([&] {
      const FailureInjection killing(killed_at, kKilledAtCall);
      save.run();
      return std::string("finished");
    });
    EXPECT_EQ(outcome == "finished", killed_at == calls + 1) << outcome;
    const bool changed = expect_log_agrees(save, as_the_next_run_finds(save.name));
    (changed ? made : not_made)++;
    const Parsed log = parsed_log();
    // An entry without an outcome shows a kill between logging and confirming. At least one such
    // case must occur and still agree with the file.
    if (log.entries.size() == 1 && log.outcomes.empty()) ++unconfirmed;
  }
  EXPECT_GT(made, 0);
  EXPECT_GT(not_made, 0);
  EXPECT_GT(unconfirmed, 0) << "no kill fell between an entry and its outcome";
}

INSTANTIATE_TEST_SUITE_P(ChangeLogTest, KilledAtAnyCall, ::testing::ValuesIn(saves()),
                         [](const ::testing::TestParamInfo<Save>& info) {
                           std::string name = info.param.what;
                           // Spaces are replaced with underscores because gtest parameter names
                           // cannot contain them.
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// Two runs append at once (to two files, so that neither waits for the
// other's record): every line whole, none lost.
TEST(ChangeLogTest, TwoRunsAppendWithoutInterleaving) {
  const ShopDirectory shop;
  // Each process rewrites a different file, so neither waits on the other's record and the only
  // shared resource is the log.
  ShopDirectory::put("VEND.DAT", vendor("00000001", 'a') + "\r\n" + vendor("00000002", 'a') + "\r\n");
  ShopDirectory::put("ANALS.DAT", analysis("25", '1') + "\r\n" + analysis("26", '2') + "\r\n");
  constexpr int kRewrites = 100;
  auto rewrite_often = [](const RecordLayout& layout, std::function<std::string(char)> record) {
    return [&layout, record] {
      // Fills cycle through the 20 letters from 'b', so each rewrite differs from the one before.
      // Every rewrite therefore logs, giving 2 * kRewrites entries.
      for (int i = 0; i < kRewrites; ++i) rewrite_second(layout, record(static_cast<char>('b' + i % 20)));
      return std::string("finished");
    };
  };
  const pid_t first = ::fork();
  if (first == 0) {
    // _exit keeps the forked copy from running exit handlers or flushing stdio buffers it
    // inherited from the test process.
    _exit(in_child_process(rewrite_often(layout::kVendor,
                                         [](char fill) { return vendor("00000002", fill); })) == "finished"
              ? 0
              : 1);
  }
  EXPECT_EQ(
      in_child_process(rewrite_often(layout::kAnalysis, [](char fill) { return analysis("26", fill); })),
      "finished");
  int first_status = 0;
  ::waitpid(first, &first_status, 0);
  // A status of 0 means the fork exited normally with code 0, so its child reported finished.
  EXPECT_EQ(first_status, 0);
  const Parsed log = parsed_log();
  // Neither run's lines may be mixed into the other's, and every outcome must be ok.
  EXPECT_EQ(log.damaged, 0);
  EXPECT_EQ(log.entries.size(), 2u * kRewrites);
  EXPECT_EQ(log.outcomes.size(), 2u * kRewrites);
  for (const ChangeOutcome& outcome : log.outcomes) EXPECT_EQ(outcome.status, status::ok);
}

}  // namespace
}  // namespace update
