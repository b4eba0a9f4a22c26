// How the fields of a form stand for the fields of a record. Each update
// function lists its bindings once; filling the form from a record and
// storing the form back into it then follow the record-layout table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "record_layout.h"
#include "update/form.h"

namespace update {

enum class Conversion {
  as_is,      // the bytes as they are
  to_digits,  // each character as the digit of its low four bits, both ways
};

struct FieldBinding {
  std::string_view form_field;
  std::string_view record_field;
  Conversion conversion = Conversion::as_is;
  // false: the form only shows the record field; it is never stored back.
  bool stored = true;
};

// Puts each bound record field into its form field: an edited numeric field
// through its picture, a narrower field cut to its width.
void fill_form(Form& form, const RecordLayout& layout, std::string_view record,
               std::span<const FieldBinding> bindings);

// Puts each bound form field back into its record field: digits aligned to
// the right and zero-filled, text to the left and blank-padded.
void store_form(const Form& form, const RecordLayout& layout, std::string& record,
                std::span<const FieldBinding> bindings);

}  // namespace update
