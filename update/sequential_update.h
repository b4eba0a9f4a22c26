// The updates that find their record by reading a line-sequential file from
// its first record on (staff, analysis): the search for the first record
// whose field holds a value, and the edit and rewrite of that record in
// place. An open or a read that fails is told to the operator and ends the
// search; nothing is written.
#pragma once

#include <span>
#include <string_view>

#include "record_layout.h"
#include "update/data_file.h"
#include "update/form.h"
#include "update/record_binding.h"

namespace update {

enum class SearchOutcome {
  found,      // the file is open for input-output at the record found
  not_found,  // the end of the file came first; the file is closed
  failed,     // the failure has been told; the file is closed
};

// Opens `file` for input-output and reads until the first record whose
// `field` holds `value`.
SearchOutcome find_first_record(DataFile& file, const FieldLayout& field, std::string_view value);

// The record just read, through `form` (filled, shown, accepted and stored
// back by `bindings`), rewritten in place. A rewrite that fails is shown as
// not saved and gives false. The file stays open.
bool edit_and_rewrite(DataFile& file, Form& form, const RecordLayout& layout,
                      std::span<const FieldBinding> bindings);

}  // namespace update
