/*
 * Reads a line-sequential file from its start for the first record whose field matches, and
 * rewrites that record after an edit through a form. find_first_record leaves the file open at the
 * match. edit_and_rewrite is meant to follow it, binding the form to the record with fill_form and
 * store_form.
 */
#include "update/sequential_update.h"

#include <string>

#include "update/messages.h"
#include "update/record_edit.h"

namespace update {

SearchOutcome find_first_record(DataFile& file, const FieldLayout& field, std::string_view value) {
  file.open_input_output();
  if (!file.status().is_success()) {
    show_file_failure(failure::not_opened, file);
    return SearchOutcome::failed;
  }
  for (;;) {
    file.read_next();
    if (file.status().is_end_of_file()) {
      // End of file is not a failure and is not told; the file is closed so the caller never has
      // to.
      file.close();
      return SearchOutcome::not_found;
    }
    if (!file.status().is_success()) {
      show_file_failure(failure::not_read, file);
      file.close();
      return SearchOutcome::failed;
    }
    // Raw record bytes are compared with no conversion, so `value` must have the field's width and
    // stored form to match.
    if (field_bytes(file.record_area(), field) == value) return SearchOutcome::found;
  }
}

bool edit_and_rewrite(DataFile& file, Form& form, const RecordLayout& layout,
                      std::span<const FieldBinding> bindings) {
  // The lambdas capture by reference; that holds because edit_record uses them only during this
  // call.
  const RecordForm edit{
      form,
      [&](std::string_view record) { fill_form(form, layout, record, bindings); },
      [&](std::string& record) { store_form(form, layout, record, bindings); },
  };
  if (edit_record(file, edit)) return true;
  show_file_failure(failure::not_saved, file);
  return false;
}

}  // namespace update
