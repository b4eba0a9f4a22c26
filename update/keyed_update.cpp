#include "update/keyed_update.h"

#include <utility>

#include "update/digits.h"
#include "update/key_search.h"
#include "update/messages.h"
#include "update/record_edit.h"

namespace update {

KeyedUpdate::KeyedUpdate(WorkingValues& values, KeyedFiles files, Form request_box, Form update_form)
    : values_(values),
      files_(files),
      request_box_(std::move(request_box)),
      update_form_(std::move(update_form)) {
  request_box_.reset_return();
}

void KeyedUpdate::run() {
  for (;;) {
    show_and_accept(request_box_);
    if (request_box_.return_requested()) {
      request_box_.reset_return();
      return;
    }
    if (request_box_.return_declined()) {
      look_up();
    } else {
      // The flag keeps the character, for the operator to replace.
      show_invalid_return_box();
    }
  }
}

void KeyedUpdate::look_up() {
  const std::string key = search_key();
  const KeySearchResult found = search_key_file(files_.keys, key, files_.bounds);
  if (!found.found) return show_not_on_file(key);
  update_record(static_cast<std::uint32_t>(digits_value(found.record_number)));
}

// Only the record just read is ever rewritten: a read that fails in any
// other way than the fatal one writes nothing and says so, and a rewrite
// that fails is never shown as done.
void KeyedUpdate::update_record(std::uint32_t record_number) {
  DataFile& master = files_.master;
  master.set_relative_record_number(record_number);
  master.read_by_number();
  if (is_fatal(master.status())) values_.fatal_file_error(files_.read_error, master);
  if (!master.status().is_success()) return show_file_failure(failure::not_read, master);

  update_form_.set_slot(Form::kReturnField, request_box_.slot(Form::kReturnField));
  const RecordForm edit{
      update_form_,
      [this](std::string_view record) { fill_update_form(record); },
      [this](std::string& record) { store_update_form(record); },
  };
  if (!edit_record(master, edit)) {
    if (is_fatal(master.status())) values_.fatal_file_error(files_.rewrite_error, master);
    return show_file_failure(failure::not_saved, master);
  }
  reset_request();
  request_box_.reset_return();
}

}  // namespace update
