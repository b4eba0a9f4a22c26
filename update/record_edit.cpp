/*
 * Works on a copy of the record area and puts the copy back only after the form is stored, just
 * before the rewrite.
 */
#include "update/record_edit.h"

namespace update {

bool edit_record(DataFile& file, const RecordForm& edit) {
  std::string record = file.record_area();
  edit.fill(record);
  show_and_accept(edit.form);
  edit.store(record);
  file.record_area() = record;
  file.rewrite();
  return file.status().is_success();
}

}  // namespace update
