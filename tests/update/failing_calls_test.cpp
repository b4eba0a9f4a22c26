// A rewrite in place whose calls to the system fail from some call on, for
// every call it makes: what it reports is what the file holds, now and for
// the next run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "update/data_file.h"
#include "update/support/file_changes.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

using testing_support::ShopDirectory;

struct Kind {
  const char* what;
  const RecordLayout& layout;
  std::string framing;  // after each record on disk
};

const Kind kKinds[] = {
    {"relative", layout::kVendor, "\r\n"},
    {"record sequential", layout::kStaff, ""},
    {"line sequential, in place", layout::kAnalysis, "\r\n"},
};

std::string record(const Kind& kind, char fill) { return "01" + std::string(kind.layout.length - 2, fill); }

// Three records; the second is `second`.
std::string file_of(const Kind& kind, const std::string& second) {
  return record(kind, 'a') + kind.framing + second + kind.framing + record(kind, 'c') + kind.framing;
}

// The second record as a backup may hold it: its first half new, the rest
// old, which is what a rewrite cut short would leave.
std::string half_new(const Kind& kind) {
  const std::size_t half = kind.layout.length / 2;
  return record(kind, 'N').substr(0, half) + record(kind, 'b').substr(half);
}

Status rewrite_second_record(const Kind& kind, std::uint64_t first_failing, int error,
                             bool& may_have_changed) {
  DataFile file(kind.layout);
  testing_support::rewrite_record(file, 2, record(kind, 'N'), first_failing, error);
  may_have_changed = file.may_have_changed();
  return file.status();
}

// What the next run finds: the file once opened.
std::string as_the_next_run_finds(const Kind& kind) {
  DataFile file(kind.layout);
  file.open_input();
  file.close();
  return ShopDirectory::contents(std::string(kind.layout.file));
}

// A rewrite that reports success is never undone, not even over a record
// restored from a backup in the same file afterwards. One that fails leaves
// the old record, unless it says that the record may have changed, when it
// could not put the old bytes back: the next run then finds the old record
// or the new one, never a mixture (the old one, unless the journal was
// already marked done when the calls began to fail).
TEST(FailingCallsTest, ARewriteIsWhatItReportsWhicheverCallFails) {
  constexpr std::uint64_t kNoFailure = std::numeric_limits<std::uint64_t>::max();
  for (const Kind& kind : kKinds) {
    const std::string name(kind.layout.file);
    const std::string before = file_of(kind, record(kind, 'b'));
    const std::string after = file_of(kind, record(kind, 'N'));
    const std::string restored = file_of(kind, half_new(kind));
    for (const int error : {EIO, ENOSPC}) {
      SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(error));
      const ShopDirectory shop;
      ShopDirectory::put(name, before);
      bool may_have_changed = false;
      ASSERT_EQ(rewrite_second_record(kind, kNoFailure, error, may_have_changed), "00");
      const std::uint64_t calls = FailureInjection::calls();
      int told_may_have_changed = 0;
      for (std::uint64_t first_failing = 1; first_failing <= calls + 1; ++first_failing) {
        SCOPED_TRACE(first_failing);
        ShopDirectory::put(name, before);
        const Status status = rewrite_second_record(kind, first_failing, error, may_have_changed);
        if (status == "00") {
          EXPECT_EQ(ShopDirectory::contents(name), after);
          ShopDirectory::put(name, restored);  // as cp does, into the same file
          EXPECT_EQ(as_the_next_run_finds(kind), restored);
        } else if (may_have_changed) {
          ++told_may_have_changed;
          const std::string found = as_the_next_run_finds(kind);
          EXPECT_TRUE(found == before || found == after) << found;
        } else {
          EXPECT_EQ(ShopDirectory::contents(name), before);
          EXPECT_EQ(as_the_next_run_finds(kind), before);
        }
      }
      EXPECT_GT(told_may_have_changed, 0) << "no failure left the record changed";
    }
  }
}

}  // namespace
}  // namespace update
