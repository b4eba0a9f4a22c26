#include "update/support/file_changes.h"

namespace testing_support {

void rewrite_second_record(update::DataFile& file, const std::string& record,
                           std::optional<std::uint64_t> first_failing, int error) {
  file.open_input_output();
  if (file.organisation() == update::Organisation::relative) {
    file.set_relative_record_number(2);
    file.read_by_number();
  } else {
    file.read_next();
    file.read_next();
  }
  file.record_area() = record;
  std::optional<update::FailureInjection> failing;
  if (first_failing) failing.emplace(*first_failing, error);
  file.rewrite();
}

}  // namespace testing_support
