// Lookups in a sorted key file by halving: key reads and nanoseconds per
// lookup through the program's key search, next to a plain reference loop
// of one pread per halving over the same file, measured in the same run.
//
//   key_search [lookups]
#include "update/key_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_directory.h"
#include "update/data_file.h"
#include "update/digits.h"

namespace {

namespace fs = std::filesystem;
using update::zero_filled;

constexpr std::size_t kSlot = update::layout::kVendorKey.length + 2;  // a key record and its marker
constexpr int kRounds = 5;

// Vendor codes 10, 20, 30, ... in key records 1..count.
void write_key_file(const fs::path& path, unsigned count) {
  std::ofstream out(path, std::ios::binary);
  std::string bytes;
  bytes.reserve(kSlot * count);
  for (unsigned i = 1; i <= count; ++i) bytes += zero_filled(10ul * i, 8) + zero_filled(i, 6) + "\r\n";
  out << bytes;
}

// The reference: the same halving with one pread per step and nothing else.
bool reference_lookup(int fd, const std::string& key, long low, long high, int& reads) {
  char record[kSlot];
  while (high >= low) {
    const long mid = (low + high) / 2;
    if (::pread(fd, record, kSlot, (mid - 1) * static_cast<long>(kSlot)) != static_cast<ssize_t>(kSlot))
      return false;
    ++reads;
    const int order = key.compare(0, 8, record, 8);
    if (order < 0) {
      high = mid - 1;
    } else if (order > 0) {
      low = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

template <typename Lookup>
double nanoseconds_per_lookup(const std::vector<std::string>& keys, Lookup lookup) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& key : keys) lookup(key);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(keys.size());
}

void measure(const fs::path& dir, unsigned count, std::size_t lookups) {
  const fs::path path = dir / "VENKEY.DAT";
  write_key_file(path, count);
  std::mt19937 random(count);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < lookups; ++i) {
    const unsigned long code = 1 + random() % (10ul * count + 10);  // present when a multiple of 10
    keys.push_back(zero_filled(i % 2 == 0 ? 10 * (1 + code % count) : code, 8));
  }

  fs::current_path(dir);
  update::DataFile key_file(update::layout::kVendorKey);
  key_file.open_input_output();
  // Six digits name key records up to 999999, so the range in use ends
  // there: the next key record number can be at most 999999.
  const unsigned in_use = std::min(count, 999998u);
  const update::SearchBounds bounds =
      update::derive_search_bounds(zero_filled(1, 6) + zero_filled(in_use + 1, 6));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  long program_reads = 0;
  long reference_reads = 0;
  int most_reads = 0;
  // Rounds alternate between the two, and each keeps its best round, so
  // that other load on the machine weighs on both alike.
  double program_ns = 1e300;
  double reference_ns = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    program_reads = reference_reads = 0;
    program_ns = std::min(program_ns, nanoseconds_per_lookup(keys, [&](const std::string& key) {
                            const int reads = update::search_key_file(key_file, key, bounds).key_reads;
                            program_reads += reads;
                            most_reads = std::max(most_reads, reads);
                          }));
    reference_ns = std::min(reference_ns, nanoseconds_per_lookup(keys, [&](const std::string& key) {
                              int reads = 0;
                              reference_lookup(fd, key, 1, in_use, reads);
                              reference_reads += reads;
                            }));
  }
  ::close(fd);

  std::printf(
      "%7u keys: %5.2f key reads a lookup (at most %d), %7.0f ns a lookup; "
      "pread reference %5.2f reads, %7.0f ns; ratio %.2f\n",
      count, static_cast<double>(program_reads) / static_cast<double>(lookups), most_reads, program_ns,
      static_cast<double>(reference_reads) / static_cast<double>(lookups), reference_ns,
      program_ns / reference_ns);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t lookups = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  const bench::BenchDirectory dir;
  const fs::path previous = fs::current_path();
  for (unsigned count : {1000u, 999999u}) measure(dir.path(), count, lookups);
  fs::current_path(previous);
  return 0;
}
