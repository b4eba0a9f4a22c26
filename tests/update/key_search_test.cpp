#include "update/key_search.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "update/digits.h"
#include "update/support/shop_directory.h"

namespace update {
namespace {

using testing_support::ShopDirectory;

// VENKEY.DAT with `count` key records in slots 1..count: vendor codes 10,
// 20, 30, ... pointing at VEND.DAT records count, count - 1, ...
std::string key_file(unsigned count) {
  std::string bytes;
  for (unsigned i = 1; i <= count; ++i)
    bytes += zero_filled(10 * i, 8) + zero_filled(count + 1 - i, 6) + "\r\n";
  return bytes;
}

SearchBounds bounds_for(unsigned count) {
  return derive_search_bounds(zero_filled(1, 6) + zero_filled(count + 1, 6));
}

// Key reads the halving may need for n records: the bits of n.
int halving_bound(unsigned n) { return std::bit_width(n); }

struct SearchCase {
  const char* name;
  unsigned records;
  unsigned long code;
  const char* record_number;  // nullptr: not found
};

class KeySearchTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  ShopDirectory shop_;
};

TEST_P(KeySearchTest, FindsTheKeyRecordOrNothingWithinTheHalvingBound) {
  const SearchCase& c = GetParam();
  ShopDirectory::put("VENKEY.DAT", key_file(c.records));
  DataFile keys(layout::kVendorKey);
  keys.open_input_output();
  const SearchBounds bounds = bounds_for(c.records);
  const SearchBounds before = bounds;

  const KeySearchResult result = search_key_file(keys, zero_filled(c.code, 8), bounds);

  EXPECT_EQ(result.found, c.record_number != nullptr);
  if (c.record_number) {
    EXPECT_EQ(result.record_number, c.record_number);
  }
  EXPECT_LE(result.key_reads, halving_bound(c.records));
  EXPECT_EQ(bounds.low, before.low);
  EXPECT_EQ(bounds.high, before.high);
}

INSTANTIATE_TEST_SUITE_P(KeyFiles, KeySearchTest,
                         ::testing::Values(SearchCase{"NoRecordsFindsNothingWithoutAnyRead", 0, 10, nullptr},
                                           SearchCase{"OneRecordFindsIt", 1, 10, "000001"},
                                           SearchCase{"OneRecordAndAnotherCode", 1, 20, nullptr},
                                           SearchCase{"TwoRecordsFirst", 2, 10, "000002"},
                                           SearchCase{"TwoRecordsSecond", 2, 20, "000001"},
                                           SearchCase{"TwoRecordsBetween", 2, 15, nullptr},
                                           SearchCase{"ManyFirst", 1000, 10, "001000"},
                                           SearchCase{"ManyMiddle", 1000, 5000, "000501"},
                                           SearchCase{"ManyLast", 1000, 10000, "000001"},
                                           SearchCase{"ManyBelowTheLowest", 1000, 5, nullptr},
                                           SearchCase{"ManyAboveTheHighest", 1000, 10010, nullptr},
                                           SearchCase{"ManyBetweenTwoKeys", 1000, 4445, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

int reads_for(DataFile& keys, const std::string& control, std::string_view key, bool& found) {
  const KeySearchResult result = search_key_file(keys, key, derive_search_bounds(control));
  found = result.found;
  return result.key_reads;
}

TEST(KeySearchRangeTest, ControlRecordsThatLeaveNothingToFind) {
  ShopDirectory shop;
  ShopDirectory::put("VENKEY.DAT", key_file(3));
  DataFile keys(layout::kVendorKey);
  keys.open_input_output();
  bool found = true;
  // First equal to next: the high bound is 000000 and the file is not read.
  EXPECT_EQ(reads_for(keys, "000001000001", "00000010", found), 0);
  EXPECT_FALSE(found);
  // All zeros, or no control record: the high bound is 000001, so key record
  // 0 is read, which is no record.
  EXPECT_EQ(reads_for(keys, "000000000000", "00000010", found), 1);
  EXPECT_FALSE(found);
  EXPECT_EQ(reads_for(keys, "            ", "00000010", found), 1);
  EXPECT_FALSE(found);
  // A range reaching past the end of the file ends at the first missing slot.
  EXPECT_EQ(reads_for(keys, "000001000100", "00000030", found), 1);
  EXPECT_FALSE(found);
}

// A key record that cannot be read in another way (here: a slot with a
// damaged marker) leaves the one read last to compare against; a match
// still names a key record equal to the key.
TEST(KeySearchRangeTest, AnUnreadableKeyRecordIsComparedAsTheOneReadLast) {
  ShopDirectory shop;
  std::string bytes = key_file(3);
  bytes[2 * 16 + 14] = 'X';  // record 3's marker
  ShopDirectory::put("VENKEY.DAT", bytes);
  DataFile keys(layout::kVendorKey);
  keys.open_input_output();
  const KeySearchResult result = search_key_file(keys, "00000030", bounds_for(3));
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.key_reads, 2);
  const KeySearchResult second = search_key_file(keys, "00000020", bounds_for(3));
  EXPECT_TRUE(second.found);
  EXPECT_EQ(second.record_number, "000002");
}

// Only a key record that this search has read is compared against: an
// unreadable key record met before any other ends the search as not found.
// Otherwise the record area as it stood would count as a key record: blank
// before any read, or the one an earlier search read outside these bounds.
TEST(KeySearchRangeTest, AnUnreadableKeyRecordMetFirstFindsNothing) {
  ShopDirectory shop;
  std::string bytes = key_file(3);
  bytes[1 * 16 + 14] = 'X';  // record 2's marker
  ShopDirectory::put("VENKEY.DAT", bytes);
  DataFile keys(layout::kVendorKey);
  keys.open_input_output();
  const SearchBounds record_2_only = derive_search_bounds("000002000003");

  EXPECT_FALSE(search_key_file(keys, "        ", record_2_only).found);
  ASSERT_TRUE(search_key_file(keys, "00000010", derive_search_bounds("000001000002")).found);
  const KeySearchResult after_record_1 = search_key_file(keys, "00000010", record_2_only);
  EXPECT_FALSE(after_record_1.found);
  EXPECT_EQ(after_record_1.key_reads, 1);
}

TEST(KeySearchRangeTest, AKeyFileThatDidNotOpenFindsNothing) {
  ShopDirectory shop;
  DataFile keys(layout::kVendorKey);
  keys.open_input_output();  // missing
  const KeySearchResult result = search_key_file(keys, "00000010", bounds_for(1000));
  EXPECT_FALSE(result.found);
  EXPECT_LE(result.key_reads, halving_bound(1000));
}

TEST(TextToDigitsTest, EachCharacterCountsAsItsLowFourBits) {
  struct Case {
    const char* text;
    const char* digits;
  };
  const Case cases[] = {
      {"00000123", "00000123"}, {"     123", "00000123"},    // right-aligned
      {"123     ", "12300000"},                              // left-aligned
      {"        ", "00000000"}, {"12345    ", "123450000"},  // a zip of five digits and four blanks
      {"1:A", "1:1"},                                        // low bits above 9 give ':' to '?'
  };
  for (const Case& c : cases) EXPECT_EQ(text_to_digits(c.text), c.digits) << c.text;
  EXPECT_EQ(digits_value("  1 2"), 102u);
  EXPECT_EQ(zero_filled(1234567, 6), "234567");
  EXPECT_EQ(zero_filled(0, 3), "000");
}

}  // namespace
}  // namespace update
