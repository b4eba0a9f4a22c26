// The search of a sorted key file by halving. A key file is a relative file
// of key records (the key, then the six-digit relative record number of the
// master record); a control record of twelve digits gives the first key
// record number in use and the next one after the last. One routine serves
// the vendor and the inventory key files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "update/data_file.h"

namespace update {

// The two six-digit bounds of a key search, as texts: the low bound is the
// first key record number, the high bound the next key record number minus
// one. With no control record they are six blanks and "000001".
struct SearchBounds {
  std::string low = "      ";
  std::string high = "000001";
};

// Bounds from a 12-character control record. The subtraction is unsigned on
// six digits, each character counting as its low four bits (a blank as 0),
// and gives the magnitude of the difference: "000000" minus 1 is "000001".
SearchBounds derive_search_bounds(std::string_view control_record);

// A control record is usable when it is twelve digits.
bool is_valid_control_record(std::string_view control_record);

struct KeySearchResult {
  bool found = false;
  std::string record_number;  // six digits, when found
  int key_reads = 0;
};

// Looks for `key` among the key records from the low to the high bound,
// reading one key record per halving. A read with status "23" ends the
// search as not found; any other unsuccessful read leaves the key record
// this search read last to compare against, or ends the search as not found
// when it has read none yet. So a match always names the record number of a
// key record between the bounds equal to `key`. The bounds are only read.
KeySearchResult search_key_file(DataFile& key_file, std::string_view key, const SearchBounds& bounds);

}  // namespace update
