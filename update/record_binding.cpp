/*
 * Copies values between a form and a fixed-layout record, as a list of bindings says. fill_form
 * reads each bound record field by its layout, converts it if asked and sets the form field.
 * store_form takes each stored form value, converts it the same way, fits it to the field's width
 * and writes it over that field's bytes.
 */
#include "update/record_binding.h"

#include <algorithm>

#include "update/digits.h"

namespace update {
namespace {

bool is_number(Content content) {
  return content == Content::digits || content == Content::digits_or_blanks || content == Content::cents ||
         content == Content::fraction;
}

std::string converted(std::string_view bytes, Conversion conversion) {
  return conversion == Conversion::to_digits ? text_to_digits(bytes) : std::string(bytes);
}

// The form value that `record` gives for the binding, before the form cuts
// it to its field.
std::string value_from_record(const RecordLayout& layout, std::string_view record,
                              const FieldBinding& binding) {
  return converted(field_bytes(record, layout.field(binding.record_field)), binding.conversion);
}

// `value` made as wide as the record field.
std::string fitted(std::string value, const FieldLayout& field) {
  if (value.size() >= field.width) {
    // Too long: a number keeps its rightmost characters and text its leftmost. For width 3, digits
    // "01234" keep "234" and text "abcde" keeps "abc".
    return is_number(field.content) ? value.substr(value.size() - field.width) : value.substr(0, field.width);
  }
  const std::size_t missing = field.width - value.size();
  // Too short: a number is zero-filled on the left and text blank-padded on the right, so "7" at
  // width 3 becomes "007" and "ab" at width 4 becomes "ab  ".
  return is_number(field.content) ? std::string(missing, '0') + value : value + std::string(missing, ' ');
}

}  // namespace

void fill_form(Form& form, const RecordLayout& layout, std::string_view record,
               std::span<const FieldBinding> bindings) {
  for (const FieldBinding& binding : bindings) {
    form.set_value(binding.form_field, value_from_record(layout, record, binding));
  }
}

void store_form(const Form& form, const RecordLayout& layout, std::string& record,
                std::span<const FieldBinding> bindings) {
  for (const FieldBinding& binding : bindings) {
    if (!binding.stored) continue;
    const std::string value = form.value(binding.form_field);
    const FieldLayout& field = layout.field(binding.record_field);
    // fitted gives exactly field.width bytes, so the record keeps its length and the other fields
    // stay where they are.
    record.replace(field.offset, field.width, fitted(converted(value, binding.conversion), field));
  }
}

}  // namespace update
