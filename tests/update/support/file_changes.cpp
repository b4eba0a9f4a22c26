/*
 * Drives a DataFile through the opens, reads and writes that a run makes, without checking any
 * status along the way.
 */
#include "update/support/file_changes.h"

namespace testing_support {

void rewrite_record(update::DataFile& file, int number, const std::string& record,
                    std::optional<std::uint64_t> first_failing, int error) {
  file.open_input_output();
  if (file.organisation() == update::Organisation::relative) {
    file.set_relative_record_number(number);
    file.read_by_number();
  } else {
    // A sequential file reaches record n by n reads, so number 2 gives two read_next calls.
    for (int n = 0; n < number; ++n) file.read_next();
  }
  file.record_area() = record;
  std::optional<update::FailureInjection> failing;
  if (first_failing) failing.emplace(*first_failing, error);
  file.rewrite();
}

void save_parameters(update::DataFile& pospar, const std::function<std::string(char type)>& record_of) {
  pospar.open_input();
  while (pospar.status().is_success()) pospar.read_next();
  pospar.close();
  pospar.open_output();
  // These are seven writes, with record_of called for '1' up to '7' in that order.
  for (char type = '1'; type <= '7'; ++type) {
    pospar.record_area() = record_of(type);
    pospar.write();
  }
  pospar.close();
}

}  // namespace testing_support
