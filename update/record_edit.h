// The edit that every record update ends in, written once: the update form
// filled from the record just read, shown and accepted, stored back into
// the record, and the record rewritten in place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "update/data_file.h"
#include "update/form.h"

namespace update {

// How an update form stands for its record: the form's values from the
// record as read, and the form's values back into the record.
struct RecordForm {
  Form& form;
  std::function<void(std::string_view record)> fill;
  std::function<void(std::string& record)> store;
};

// The record just read from `file`, through `edit`, rewritten in place.
// Gives whether the rewrite succeeded; telling a failure is the caller's.
bool edit_record(DataFile& file, const RecordForm& edit);

}  // namespace update
