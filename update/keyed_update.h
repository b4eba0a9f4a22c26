// The flow shared by the updates that find their record through a sorted
// key file (vendors, inventory items): the request box with its return
// field, the key search, the read of the record, the update form, the store
// and the rewrite in place, and the message boxes on the way. A function
// supplies only its forms, its search key, its not-on-file box and how its
// form stands for its record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "record_layout.h"
#include "update/form.h"
#include "update/working_values.h"

namespace update {

struct KeyedFiles {
  DataFile& master;
  DataFile& keys;
  const SearchBounds& bounds;
  FatalErrorLine read_error;
  FatalErrorLine rewrite_error;
};

class KeyedUpdate : public UpdateFunction {
 public:
  // The request box, until the operator answers R or r there.
  void run() override;

 protected:
  // Both forms have a one-character text field named "return": the request
  // box's holds the return flag, the update form's shows it.
  KeyedUpdate(WorkingValues& values, KeyedFiles files, Form request_box, Form update_form);

  Form& request_box() { return request_box_; }
  const Form& request_box() const { return request_box_; }
  Form& update_form() { return update_form_; }
  const Form& update_form() const { return update_form_; }

 private:
  // The key to search for, from what the request box holds.
  virtual std::string search_key() const = 0;
  // On a cleared screen, the box telling that `key` is not on file.
  virtual void show_not_on_file(std::string_view key) = 0;
  // The update form's values from the record as read.
  virtual void fill_update_form(std::string_view record) = 0;
  // The update form's values back into the record.
  virtual void store_update_form(std::string& record) const = 0;
  // After a rewrite: the request box's fields as for a new request.
  virtual void reset_request() = 0;

  void look_up();
  void update_record(std::uint32_t record_number);

  WorkingValues& values_;
  KeyedFiles files_;
  Form request_box_;
  Form update_form_;
};

}  // namespace update
