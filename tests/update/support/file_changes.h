// The changes to a data file that the update tests make again and again
// through the data-file layer: a rewrite of a record, with or without
// failing calls, and a save of the parameter file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/data_file.h"

namespace testing_support {

// Opens `file` for input and output, reads its record `number` (counted from
// 1: by number in a relative file, by as many reads in a sequential one) and
// rewrites it as `record`. With `first_failing`, every call to the system of
// the rewrite from that one on fails with `error`.
void rewrite_record(update::DataFile& file, int number, const std::string& record,
                    std::optional<std::uint64_t> first_failing = std::nullopt, int error = EIO);

// Saves `pospar` as the parameter update does: reads it to its end, then
// writes it anew with `record_of(type)` for the types '1' to '7'.
void save_parameters(update::DataFile& pospar, const std::function<std::string(char type)>& record_of);

}  // namespace testing_support
