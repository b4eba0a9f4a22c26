// What the change log costs: vendor rewrites with the log and without it,
// alternating in the same run (a ratio), and zkhistory listing a log of
// 100,000 entries.
//
//   change_log [rewrites a round]
#include "update/change_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/bench_directory.h"
#include "tools/change_history.h"
#include "update/data_file.h"
#include "update/digits.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
// Twenty-one rounds is odd, so after sorting, index 21 / 2 = 10 is the single middle ratio.
constexpr int kRatioRounds = 21;
constexpr unsigned kVendors = 1000;
constexpr unsigned kListed = 100'000;

// Builds a record of the vendor layout's length: the number zero-filled to 8 digits, then `fill`
// up to the full length. For example, 42 with 'a' gives "00000042aaa…".
std::string vendor(unsigned number, char fill) {
  return update::zero_filled(number, 8) + std::string(update::layout::kVendor.length - 8, fill);
}

void write_vendors(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  // Vendors are written in order, so vendor i lies at relative record number i.
  for (unsigned i = 1; i <= kVendors; ++i) out << vendor(i, 'a') << "\r\n";
}

// Seconds per rewrite: `count` vendors, each changed.
double rewrites(const fs::path& shop, unsigned count, char fill) {
  const auto start = Clock::now();
  update::DataFile vend((shop / "VEND.DAT").string(), update::Organisation::relative,
                        static_cast<std::uint16_t>(update::layout::kVendor.length));
  vend.open_input_output();
  for (unsigned i = 1; i <= count; ++i) {
    // 7919 and 1000 share no factor, so the first 1000 values of i give distinct record numbers
    // that jump around the file. For example, i = 1 gives 920 and i = 2 gives 839.
    const unsigned number = (i * 7919) % kVendors + 1;
    vend.set_relative_record_number(number);
    vend.read_by_number();
    // The fill differs from what the previous pass wrote, so each rewrite changes the record's
    // bytes.
    vend.record_area() = vendor(number, fill);
    vend.rewrite();
    // Any status other than success stops the whole run with exit code 2, after printing the
    // status's first two characters.
    if (!vend.status().is_success()) {
      std::fprintf(stderr, "change_log: a rewrite gave %.2s\n", vend.status().text().data());
      std::exit(2);
    }
  }
  vend.close();
  // The timed span includes opening and closing the file, so that cost is spread over the `count`
  // rewrites.
  return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

void write_log(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (unsigned i = 1; i <= kListed; ++i) {
    const std::string id = "1765790000-1-" + std::to_string(i);
    // Entry i names vendor i % 1000 + 1. Its before and after images differ only in fill, 'a'
    // against 'b', and it carries one changed field of 20 characters.
    const update::ChangeEntry entry{id,
                                    "2026-12-15T09:30:00+01:00",
                                    "anna",
                                    "pts/3",
                                    "zkupd",
                                    "1.0",
                                    "VEND.DAT",
                                    update::zero_filled(i % kVendors + 1, 8),
                                    (i % kVendors) * 102,
                                    {{"name", std::string(20, 'a'), std::string(20, 'b')}},
                                    vendor(i % kVendors + 1, 'a'),
                                    vendor(i % kVendors + 1, 'b'),
                                    ""};
    // Every entry is written as an intended line followed by an outcome line with the ok status.
    out << update::intended_line(entry) << update::outcome_line({id, update::status::ok});
  }
}

// Counts what it is given, and keeps nothing.
class CountingBuffer : public std::streambuf {
 public:
  // Total characters written through this buffer, from both single-character and block writes.
  std::size_t bytes = 0;

 protected:
  // Returning `c` rather than EOF tells the stream the write succeeded, so it never enters a
  // failed state.
  int overflow(int c) override {
    ++bytes;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<std::size_t>(n);
    return n;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // With no argument the default is 200 rewrites. A non-numeric argument parses as 0.
  const unsigned count = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 200;
  const bench::BenchDirectory directory;
  const fs::path& shop = directory.path();
  write_vendors(shop / "VEND.DAT");

  // Each round measures both, one right after the other, so that both see
  // the same load on the disk; the median of the rounds' ratios is told.
  std::vector<double> ratios;
  // Both start far above any real time, so the first round's values replace them through std::min.
  double with_log = 1e9, without_log = 1e9;
  for (int round = 0; round < kRatioRounds; ++round) {
    update::set_change_logging(update::ChangeLogging::on);
    // Logged passes write 'b' or 'c' and plain passes write 'k' or 'l'. So within a round and
    // across rounds, each pass overwrites the records the previous pass wrote with different
    // bytes.
    const double logged = rewrites(shop, count, static_cast<char>('b' + round % 2));
    update::set_change_logging(update::ChangeLogging::off);
    const double plain = rewrites(shop, count, static_cast<char>('k' + round % 2));
    ratios.push_back(logged / plain);
    with_log = std::min(with_log, logged);
    without_log = std::min(without_log, plain);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("rewrite of a vendor, %u a round, %d rounds:\n", count, kRatioRounds);
  std::printf("  with the change log     %8.1f us (best round)\n", with_log * 1e6);
  std::printf("  without it              %8.1f us (best round)\n", without_log * 1e6);
  std::printf("  ratio                   %8.2f (median of the rounds; %.2f to %.2f)\n",
              ratios[ratios.size() / 2], ratios.front(), ratios.back());

  fs::remove(shop / "CHANGES.LOG");
  write_log(shop / "CHANGES.LOG");
  const std::string dir = shop.string();
  double listing = 1e9;
  std::size_t listed_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    CountingBuffer counted;
    // Output and errors share one counter, so the listing does no real I/O, and its whole size,
    // error text included, is what gets reported.
    std::ostream out(&counted), errors(&counted);
    const auto start = Clock::now();
    // A nonzero status from zkhistory ends the benchmark with exit code 2.
    if (shop_tools::zkhistory({dir}, "bench", out, errors) != 0) return 2;
    listing = std::min(listing, std::chrono::duration<double>(Clock::now() - start).count());
    // Only the last round's count is kept, since each round lists the same log.
    listed_bytes = counted.bytes;
  }
  std::printf("zkhistory listing %u entries (%zu bytes out), best of %d: %.3f s\n", kListed, listed_bytes,
              kRounds, listing);
}
