// The control record's parse and the search of a key file by halving, on
// arbitrary control records, bounds, keys and key files:
// - the bounds derived from any control record are two six-character
//   numbers, the high one six digits; from a usable control record they
//   are its first key record number and one less than its next one;
// - a search reads at most one key record per halving of the range between
//   the bounds: bit_width(high - low + 1) reads, none when high is zero;
// - a key found is named by a key record equal to it on disk, between the
//   bounds: the record number given is that key record's;
// - on an undamaged key file sorted between the bounds the search finds
//   exactly the keys those key records hold.
//
// Input: the key file's layout (vendor or item), its size in two bytes and
// its bytes; then up to eight searches on it, each: whether the bounds come
// from a control record or are given as they stand and whether the key is
// made digits as the update program makes it, the control record or the
// bounds, the key.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "record_layout.h"
#include "support/fuzz_support.h"
#include "update/data_file.h"
#include "update/digits.h"
#include "update/key_search.h"

namespace {

using fuzz_support::check;
using fuzz_support::escaped;
using update::digits_value;
using update::SearchBounds;

constexpr std::size_t kNumberWidth = 6;
constexpr std::string_view kRecordMarker = "\r\n";

bool all_digits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

SearchBounds checked_bounds(std::string_view control_record) {
  const SearchBounds bounds = update::derive_search_bounds(control_record);
  check(bounds.low.size() == kNumberWidth && bounds.high.size() == kNumberWidth && all_digits(bounds.high),
        "the bounds are two six-character numbers, the high one digits",
        [&] { return escaped(control_record); });
  if (update::is_valid_control_record(control_record)) {
    check(control_record.size() == 2 * kNumberWidth && all_digits(control_record),
          "a usable control record is twelve digits", [&] { return escaped(control_record); });
    const unsigned long next = digits_value(control_record.substr(kNumberWidth));
    check(bounds.low == control_record.substr(0, kNumberWidth) &&
              digits_value(bounds.high) == (next == 0 ? 1 : next - 1),
          "the bounds of a usable control record are its first key record and the one before its next",
          [&] { return escaped(control_record) + " gives " + bounds.low + " " + bounds.high; });
  }
  return bounds;
}

// The key records of a key file as they lie on disk: slot n (from 1) when it
// is whole and marked as holding a record.
class KeyFile {
 public:
  KeyFile(std::string bytes, std::size_t record_length) : bytes_(std::move(bytes)), length_(record_length) {}

  std::optional<std::string_view> record(unsigned long number) const {
    const std::size_t slot = length_ + kRecordMarker.size();
    if (number == 0 || number > bytes_.size() / slot) return std::nullopt;
    const std::string_view whole = std::string_view(bytes_).substr((number - 1) * slot, slot);
    if (whole.substr(length_) != kRecordMarker) return std::nullopt;
    return whole.substr(0, length_);
  }

  unsigned long slots() const { return bytes_.size() / (length_ + kRecordMarker.size()); }

 private:
  std::string bytes_;
  std::size_t length_;
};

// A key found must be named by a key record equal to it that lies between
// the bounds: never by a record that an earlier search read, nor by a
// record area that no read filled.
void check_found_key(const KeyFile& keys, std::string_view key, long low, long high,
                     const update::KeySearchResult& result) {
  if (!result.found) return;
  for (long n = std::max(low, 1L); n <= high; ++n) {
    const std::optional<std::string_view> record = keys.record(static_cast<unsigned long>(n));
    if (record && record->substr(0, key.size()) == key && record->substr(key.size()) == result.record_number)
      return;
  }
  fuzz_support::broken("a key found is named by a key record equal to it between the bounds",
                       escaped(key) + " found with record number " + escaped(result.record_number));
}

// Between bounds low >= 1 and high, every slot a key record and the keys in
// ascending order: the search must find exactly these keys.
void check_sorted_file(const KeyFile& keys, std::string_view key, long low, long high,
                       const update::KeySearchResult& result) {
  if (low < 1 || high < low) return;
  std::optional<std::string_view> found;
  std::string_view previous;
  for (long n = low; n <= high; ++n) {
    const std::optional<std::string_view> record = keys.record(static_cast<unsigned long>(n));
    if (!record) return;
    const std::string_view record_key = record->substr(0, key.size());
    if (n > low && record_key <= previous) return;
    previous = record_key;
    if (record_key == key) found = record->substr(key.size());
  }
  check(result.found == found.has_value(), "a sorted key file gives exactly the keys it holds",
        [&] { return escaped(key) + (found ? " is there" : " is not there"); });
  if (found)
    check(result.record_number == *found, "a key found gives its own record number",
          [&] { return escaped(key); });
}

// One search, with its bounds and key from the input, on the key file that
// stays open from one search to the next as in the update program.
void search(fuzz_support::InputReader& input, update::DataFile& key_file, const KeyFile& keys) {
  const std::uint8_t choice = input.byte();
  SearchBounds bounds;
  if (choice & 1) {
    bounds.low = input.bytes(kNumberWidth);
    bounds.high = input.bytes(kNumberWidth);
    bounds.low.resize(kNumberWidth, '0');
    bounds.high.resize(kNumberWidth, '0');
  } else {
    bounds = checked_bounds(input.bytes(input.byte() % 20));
  }
  const std::size_t key_width = key_file.record_length() - kNumberWidth;
  std::string key = input.bytes(key_width);
  key.resize(key_width, '0');
  if (choice & 2) key = update::text_to_digits(key);  // as the update program makes its keys

  const SearchBounds given = bounds;
  const update::KeySearchResult result = update::search_key_file(key_file, key, bounds);

  check(bounds.low == given.low && bounds.high == given.high, "the bounds are only read");
  const long low = static_cast<long>(digits_value(bounds.low));
  const long high = static_cast<long>(digits_value(bounds.high));
  const long range = high == 0 || high < low ? 0 : high - low + 1;
  check(result.key_reads <= static_cast<int>(std::bit_width(static_cast<unsigned long>(range))),
        "a search reads at most one key record per halving", [&] {
          return std::to_string(result.key_reads) + " reads between " + bounds.low + " and " + bounds.high;
        });
  check_found_key(keys, key, low, high, result);
  check_sorted_file(keys, key, low, high, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader input(data, size);
  const update::RecordLayout& layout =
      input.byte() & 1 ? update::layout::kItemKey : update::layout::kVendorKey;
  const std::size_t file_size = input.byte() | std::size_t{input.byte()} << 8;
  const std::string file = input.bytes(file_size);
  const std::string path = fuzz_support::scratch_directory() + "/KEY.DAT";
  fuzz_support::put_file(path, file);
  update::DataFile key_file(path, layout.organisation, static_cast<std::uint16_t>(layout.length));
  key_file.open_input_output();
  check(key_file.status().is_success(), "the key file opens");
  const KeyFile keys(file, layout.length);
  constexpr int kMostSearches = 8;
  for (int i = 0; i < kMostSearches && !input.empty(); ++i) search(input, key_file, keys);
  return 0;
}
