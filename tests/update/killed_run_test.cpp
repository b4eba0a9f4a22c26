// A run killed at any moment of a rewrite or of the parameter save: each
// data file is then the old or the new content, never anything else, once
// the next run has opened it (which undoes a rewrite in place cut short).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framing.h"
#include "update/change_log.h"
#include "update/data_file.h"
#include "update/support/child_process.h"
#include "update/support/file_changes.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

using testing_support::ChildProcess;
using testing_support::in_child_process;
using testing_support::rewrite_record;
using testing_support::save_parameters;
using testing_support::ShopDirectory;

// A rewrite or save that a run does again and again: operation i, and the
// file's bytes after the first i of them.
struct Operation {
  std::string what;
  std::string name;
  Organisation organisation;
  std::uint16_t record_length;
  bool in_place;  // a rewrite in place, undone by the next run when cut short
  std::function<void(int)> run;
  std::function<std::string(int)> after;
  // A rewrite in place: where the record's bytes lie in the file.
  std::size_t record_offset = 0;
  std::size_t record_size = 0;
};

constexpr int kRecords = 6;
constexpr int kRewritten = 5;  // far enough from the start that the undo journal fits below it
char fill_of(int operation) { return operation % 2 == 0 ? 'N' : 'O'; }

// A file of six records, the fifth one filled with `fifth` unless it is 0.
std::string records_file(std::uint16_t length, std::string_view framing, char fifth = 0) {
  std::string bytes;
  for (int i = 1; i <= kRecords; ++i) {
    const char fill = i == kRewritten && fifth ? fifth : static_cast<char>('a' + i);
    bytes += "01" + std::string(length - 2u, fill) + std::string(framing);
  }
  return bytes;
}

Operation rewrite_of_the_fifth_record(std::string what, std::string name, Organisation organisation,
                                      std::uint16_t length, std::string framing) {
  Operation operation{std::move(what), name, organisation, length, true, nullptr, nullptr};
  operation.run = [=](int i) {
    DataFile file(name, organisation, length);
    rewrite_record(file, kRewritten, "01" + std::string(length - 2u, fill_of(i)));
    file.close();
  };
  operation.after = [=](int i) { return records_file(length, framing, i == 0 ? 0 : fill_of(i - 1)); };
  operation.record_size = length + framing.size();
  operation.record_offset = (kRewritten - 1) * operation.record_size;
  return operation;
}

// Forty short lines; operation i makes line i + 1 a full record, which takes
// a new file each time.
constexpr int kShortLines = 40;
Operation lengthening_of_a_line() {
  Operation operation{
      "line through a new file", "ANALS.DAT", Organisation::line_sequential, 80, false, nullptr, nullptr};
  operation.run = [](int i) {
    if (i >= kShortLines) return;
    DataFile file("ANALS.DAT", Organisation::line_sequential, 80);
    file.open_input_output();
    for (int n = 0; n <= i; ++n) file.read_next();
    file.record_area() = "01" + std::string(78, 'L');
    file.rewrite();
    file.close();
  };
  operation.after = [](int i) {
    std::string bytes;
    for (int n = 0; n < kShortLines; ++n)
      bytes += (n < i ? "01" + std::string(78, 'L') : "01s" + std::to_string(n)) + "\r\n";
    return bytes;
  };
  return operation;
}

std::string parameter_file(char fill) {
  std::string bytes;
  for (char type = '1'; type <= '7'; ++type) bytes += type + std::string(79, fill) + "\r\n";
  return bytes;
}

Operation parameter_save() {
  Operation operation{"parameter save", "POSPAR.DAT", Organisation::line_sequential, 80, false,
                      nullptr,          nullptr};
  operation.run = [](int i) {
    DataFile pospar("POSPAR.DAT", Organisation::line_sequential, 80);
    save_parameters(pospar, [i](char type) { return type + std::string(79, fill_of(i)); });
  };
  operation.after = [](int i) { return parameter_file(i == 0 ? 'p' : fill_of(i - 1)); };
  return operation;
}

std::vector<Operation> operations() {
  return {
      rewrite_of_the_fifth_record("relative", "VEND.DAT", Organisation::relative, 100, "\r\n"),
      rewrite_of_the_fifth_record("record sequential", "STAFF.DAT", Organisation::record_sequential, 140, ""),
      rewrite_of_the_fifth_record("line in place", "ANALS.DAT", Organisation::line_sequential, 80, "\r\n"),
      lengthening_of_a_line(),
      parameter_save(),
  };
}

// What the next run finds: the file as it is once opened.
std::string as_the_next_run_finds(const Operation& operation) {
  DataFile file(operation.name, operation.organisation, operation.record_length);
  file.open_input();
  file.close();
  return ShopDirectory::contents(operation.name);
}

// The names in the shop's directory other than the data file and the change
// log: at most the new file of a killed run, which the next one takes over.
std::vector<std::string> left_beside(const ShopDirectory& shop, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(shop.path())) {
    const std::string left = entry.path().filename().string();
    if (left != name && left != disk::kChangeLogName) names.push_back(left);
  }
  return names;
}

void expect_at_most_the_new_file(const std::vector<std::string>& left, const std::string& name) {
  EXPECT_LE(left.size(), 1u);
  for (const std::string& entry : left) EXPECT_EQ(entry, "." + name + ".new");
}

// Byte counts spread from nothing written to all written, and for a rewrite
// in place a few inside its record.
std::vector<rlim_t> byte_counts(const Operation& operation, rlim_t last_byte) {
  constexpr rlim_t kSpread = 8;
  std::vector<rlim_t> counts;
  for (rlim_t i = 0; i <= kSpread; ++i) counts.push_back(last_byte * i / kSpread);
  for (std::size_t quarter = 1; operation.in_place && quarter <= 3; ++quarter) {
    counts.push_back(operation.record_offset + operation.record_size * quarter / 4);
  }
  return counts;
}

// The kernel ends a run with SIGXFSZ at the first write beyond its file size
// limit, after writing what fits: a byte count is a moment the run is killed
// at, inside the undo journal, the record, or the new file.
TEST(KilledRunTest, KilledAtAnyByteOfARewriteOrSaveTheFileIsOldOrNew) {
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.what);
    const ShopDirectory shop;
    const std::string before = operation.after(0);
    const std::string after = operation.after(1);
    const rlim_t last_byte = static_cast<rlim_t>(std::max(before.size(), after.size()) + 300);
    int killed = 0, finished = 0, mixtures_undone = 0;
    for (const rlim_t limit : byte_counts(operation, last_byte)) {
      SCOPED_TRACE(limit);
      ShopDirectory::put(operation.name, before);
      const std::string outcome = in_child_process([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        // The limit is on every file: the log, written first, would take
        // every kill (its own are in change_log_test).
        set_change_logging(ChangeLogging::off);
        const rlimit file_size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &file_size);
        operation.run(0);
        return std::string("finished");
      });
      const std::string on_disk = ShopDirectory::contents(operation.name);
      const bool old_or_new = on_disk == before || on_disk == after;
      if (!old_or_new) {
        ASSERT_TRUE(operation.in_place) << "only a rewrite in place is ever left part way";
        ++mixtures_undone;
      }
      const std::string found = as_the_next_run_finds(operation);
      EXPECT_TRUE(found == before || found == after) << found;
      if (outcome == "finished") {
        ++finished;
        EXPECT_EQ(found, after);
      } else {
        ++killed;
        EXPECT_EQ(outcome, std::string("killed by ") + ::strsignal(SIGXFSZ));
      }
      expect_at_most_the_new_file(left_beside(shop, operation.name), operation.name);
    }
    EXPECT_GT(killed, 0);
    EXPECT_GT(finished, 0);
    if (operation.in_place) {
      EXPECT_GT(mixtures_undone, 0) << "no kill landed inside the record";
    }
  }
}

// A run rewriting again and again, killed after a random short while: the
// file is what some number of finished operations left.
TEST(KilledRunTest, KilledAtRandomMomentsTheFileIsWhatFinishedOperationsLeft) {
  constexpr int kRounds = 6;
  constexpr int kMostOperations = 40;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 25'000);
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.what);
    std::vector<std::string> allowed;
    for (int i = 0; i <= kMostOperations; ++i) allowed.push_back(operation.after(i));
    const ShopDirectory shop;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      ShopDirectory::put(operation.name, allowed[0]);
      ChildProcess run([&] {
        for (int i = 0; i < kMostOperations; ++i) operation.run(i);
        ::pause();
      });
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      run.kill_and_wait(SIGKILL);
      const std::string found = as_the_next_run_finds(operation);
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), found), allowed.end()) << found;
      expect_at_most_the_new_file(left_beside(shop, operation.name), operation.name);
    }
  }
}

}  // namespace
}  // namespace update
