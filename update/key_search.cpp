/*
 * Derives the bounds of a key search from a control record and searches a sorted key file by
 * halving between them. derive_search_bounds and is_valid_control_record read the same layout: two
 * six-digit record numbers. search_key_file turns the bounds back into numbers and reads one key
 * record per halving.
 */
#include "update/key_search.h"

#include <algorithm>

#include "update/digits.h"

namespace update {
namespace {

// Width of each half of the control record and of the record number that follows the key in a key
// record.
constexpr std::size_t kNumberWidth = 6;

}  // namespace

SearchBounds derive_search_bounds(std::string_view control_record) {
  // A short control record is padded with blanks so that both six-character halves exist. For
  // "000001000005" the low bound is "000001", next is 5 and the high bound is "000004".
  std::string record(control_record.substr(0, 2 * kNumberWidth));
  record.resize(2 * kNumberWidth, ' ');
  const long next = static_cast<long>(digits_value(record.substr(kNumberWidth)));
  SearchBounds bounds;
  bounds.low = record.substr(0, kNumberWidth);
  bounds.high = zero_filled(static_cast<unsigned long>(std::labs(next - 1)), kNumberWidth);
  return bounds;
}

bool is_valid_control_record(std::string_view control_record) {
  return control_record.size() == 2 * kNumberWidth &&
         std::all_of(control_record.begin(), control_record.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// With low 1 and high 4 the first read is record 2. The key is compared against the first
// key.size() characters of the key record, and the six characters after them give the master
// record number.
KeySearchResult search_key_file(DataFile& key_file, std::string_view key, const SearchBounds& bounds) {
  KeySearchResult result;
  long low = static_cast<long>(digits_value(bounds.low));
  long high = static_cast<long>(digits_value(bounds.high));
  if (high == 0) return result;  // the key file is empty
  const std::size_t key_width = key.size();
  bool key_record_read = false;
  while (high >= low) {
    const long mid = (low + high) / 2;
    key_file.set_relative_record_number(static_cast<std::uint32_t>(mid));
    key_file.read_by_number();
    ++result.key_reads;
    if (key_file.status() == status::no_record) return result;
    // The record area holds a key record of this search only after a good
    // read: before one it is blank, or what an earlier search read.
    key_record_read = key_record_read || key_file.status().is_success();
    if (!key_record_read) return result;
    const std::string_view key_record = key_file.record_area();
    const int order = key.compare(key_record.substr(0, key_width));
    if (order < 0) {
      high = mid - 1;
    } else if (order > 0) {
      low = mid + 1;
    } else {
      result.found = true;
      result.record_number = std::string(key_record.substr(key_width, kNumberWidth));
      return result;
    }
  }
  return result;
}

}  // namespace update
