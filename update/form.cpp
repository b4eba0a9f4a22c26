#include "update/form.h"

#include <algorithm>
#include <stdexcept>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/key_decoder.h"
#include "update/screen.h"

namespace update {
namespace {

bool is_digit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool is_digit_position(char picture_char) { return picture_char == '9' || picture_char == 'Z'; }

// What one position of a field takes from the keyboard.
enum class Takes { any_text, digit, digit_or_blank, nothing };

Takes takes_at(const EntryField& field, int offset) {
  switch (field.kind) {
    case FieldKind::text:
      return Takes::any_text;
    case FieldKind::numeric:
      return Takes::digit;
    case FieldKind::character:
      return Takes::digit_or_blank;
    case FieldKind::edited_numeric: {
      const char picture_char = field.picture[static_cast<std::size_t>(offset)];
      if (picture_char == '9') return Takes::digit;
      if (picture_char == 'Z') return Takes::digit_or_blank;
      return Takes::nothing;
    }
  }
  return Takes::nothing;
}

bool position_takes(Takes takes, unsigned char ch) {
  switch (takes) {
    case Takes::any_text:
      return ch >= 0x20 && ch <= 0xFE && ch != 0x7F;
    case Takes::digit:
      return is_digit(ch);
    case Takes::digit_or_blank:
      return is_digit(ch) || ch == ' ';
    case Takes::nothing:
      return false;
  }
  return false;
}

// What Backspace and Delete leave in a position. A position that holds
// digits only gets '0' so that it keeps holding a digit, and so does every
// digit position of a picture; text and character positions get a blank.
char erased_char(const EntryField& field, Takes takes) {
  return takes == Takes::digit || field.kind == FieldKind::edited_numeric ? '0' : ' ';
}

void draw_field(const EntryField& field, const std::string& slot) {
  put_text(field.line, field.column, slot, normal_attr());
}

void check_fits_on_line(int line, int column, int width) {
  if (line < 1 || line > kLines || column < 1 || width < 1 || column + width - 1 > kColumns) {
    throw std::invalid_argument("entry field outside the screen");
  }
}

// The editing of the typed fields of a form, from the first position of the
// first one until ENTER. The cursor walks over the positions that take keys,
// in field order; the fixed characters of a picture and the fields that are
// only shown are never among them.
class FieldEntry {
 public:
  FieldEntry(const std::vector<EntryField>& fields, std::vector<std::string>& slots)
      : fields_(fields), slots_(slots) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (!fields[f].typed) continue;
      const std::size_t first = positions_.size();
      for (int offset = 0; offset < fields[f].width; ++offset) {
        if (takes_at(fields[f], offset) != Takes::nothing) positions_.push_back({f, offset});
      }
      if (positions_.size() > first) field_starts_.push_back(first);
    }
  }

  void run() {
    for (;;) {
      place_cursor();
      const int key = platform::get_key();
      if (key == 0) {
        on_extended_key(platform::get_key());
      } else if (key == platform::key::kEnter) {
        return;
      } else {
        on_plain_key(static_cast<unsigned char>(key));
      }
    }
  }

 private:
  struct Position {
    std::size_t field;
    int offset;
  };

  bool has_positions() const { return !positions_.empty(); }
  const Position& here() const { return positions_[current_]; }
  char& char_at(const Position& p) { return slots_[p.field][static_cast<std::size_t>(p.offset)]; }
  Takes takes_of(const Position& p) const { return takes_at(fields_[p.field], p.offset); }
  char erased_at(const Position& p) const { return erased_char(fields_[p.field], takes_of(p)); }
  void redraw(const Position& p) const { draw_field(fields_[p.field], slots_[p.field]); }

  // The typed field the cursor is in, counted among the typed fields.
  std::size_t current_entry() const {
    const auto after = std::upper_bound(field_starts_.begin(), field_starts_.end(), current_);
    return static_cast<std::size_t>(after - field_starts_.begin()) - 1;
  }
  std::size_t first_of(std::size_t entry) const { return field_starts_[entry]; }
  std::size_t last_of(std::size_t entry) const {
    const bool is_last = entry + 1 == field_starts_.size();
    return (is_last ? positions_.size() : field_starts_[entry + 1]) - 1;
  }

  void place_cursor() const {
    platform::normal_cursor();
    if (!has_positions()) return;
    const EntryField& field = fields_[here().field];
    platform::bios_set_cursor(field.line - 1, field.column - 1 + here().offset);
  }

  void refuse() const { platform::backend().ring_bell(); }

  void on_plain_key(unsigned char key) {
    if (!has_positions()) return refuse();
    if (key == platform::key::kTab) return to_next_field();
    if (key == platform::key::kBackspace) return backspace();
    if (!position_takes(takes_of(here()), key)) return refuse();
    char_at(here()) = static_cast<char>(key);
    redraw(here());
    step_right();
  }

  void on_extended_key(int scan_code) {
    if (!has_positions()) return refuse();
    namespace scan = platform::scan;
    switch (scan_code) {
      case scan::kDown:
        return to_next_field();
      case scan::kShiftTab:
      case scan::kUp:
        return to_previous_field();
      case scan::kLeft:
        return step_left();
      case scan::kRight:
        return step_right();
      case scan::kHome:
        current_ = first_of(current_entry());
        return;
      case scan::kEnd:
        current_ = last_of(current_entry());
        return;
      case scan::kDel:
        return delete_here();
      default:
        return refuse();
    }
  }

  void step_right() {
    if (current_ + 1 < positions_.size()) ++current_;
  }
  void step_left() {
    if (current_ > 0) --current_;
  }
  void to_next_field() { current_ = first_of((current_entry() + 1) % field_starts_.size()); }
  void to_previous_field() {
    const std::size_t entry = current_entry();
    current_ = first_of(entry == 0 ? field_starts_.size() - 1 : entry - 1);
  }

  // One position back (at the very first position, none) and erase it.
  void backspace() {
    step_left();
    char_at(here()) = erased_at(here());
    redraw(here());
  }

  // In a field with a picture, Delete erases the position under the cursor
  // and moves nothing: a digit sliding across the point, or within one side
  // of it, would scale the value tenfold. In other fields the positions after
  // the cursor move one to the left, and the last one is erased; a character
  // that a position cannot hold becomes that position's erased character.
  void delete_here() {
    if (fields_[here().field].kind == FieldKind::edited_numeric) {
      char_at(here()) = erased_at(here());
      return redraw(here());
    }
    const std::size_t last = last_of(current_entry());
    for (std::size_t p = current_; p < last; ++p) {
      const char moving = char_at(positions_[p + 1]);
      char_at(positions_[p]) = position_takes(takes_of(positions_[p]), static_cast<unsigned char>(moving))
                                   ? moving
                                   : erased_at(positions_[p]);
    }
    char_at(positions_[last]) = erased_at(positions_[last]);
    redraw(here());
  }

  const std::vector<EntryField>& fields_;
  std::vector<std::string>& slots_;
  std::vector<Position> positions_;
  std::vector<std::size_t> field_starts_;  // per typed field with positions, index into positions_
  std::size_t current_ = 0;
};

}  // namespace

Form& Form::text(int line, int column, std::string_view text, Look look) {
  texts_.push_back({line, column, std::string(text), look});
  return *this;
}

Form& Form::hot_text(int line, int column, std::string_view before, std::string_view hot,
                     std::string_view after) {
  const int hot_column = column + static_cast<int>(before.size());
  return text(line, column, before)
      .text(line, hot_column, hot, Look::highlighted)
      .text(line, hot_column + static_cast<int>(hot.size()), after);
}

Form& Form::return_field(int line, int column, ReturnTo to) {
  text(line, column, "[");
  hot_text(line, column + 2, "] (", "R", to == ReturnTo::menu ? ")eturn to Menu?" : ")eturn to Main Menu?");
  return field("return", line, column + 1, 1, FieldKind::text);
}

Form& Form::double_box(int top, int left, int bottom, int right, int margin) {
  const std::string pad(static_cast<std::size_t>(margin), ' ');
  const auto box_line = [&](char left_char, char fill, char right_char) {
    return pad + left_char + std::string(static_cast<std::size_t>(right - left - 1), fill) + right_char + pad;
  };
  text(top, left - margin, box_line('\xC9', '\xCD', '\xBB'));
  for (int line = top + 1; line < bottom; ++line) {
    text(line, left - margin, box_line('\xBA', ' ', '\xBA'));
  }
  text(bottom, left - margin, box_line('\xC8', '\xCD', '\xBC'));
  return *this;
}

Form& Form::add_field(EntryField field, std::string slot) {
  check_fits_on_line(field.line, field.column, field.width);
  if (std::any_of(fields_.begin(), fields_.end(),
                  [&](const EntryField& f) { return f.name == field.name; })) {
    throw std::invalid_argument("a field name is given twice in one form");
  }
  fields_.push_back(std::move(field));
  slots_.push_back(std::move(slot));
  return *this;
}

Form& Form::field(std::string_view name, int line, int column, int width, FieldKind kind) {
  if (kind == FieldKind::edited_numeric) {
    throw std::invalid_argument("an edited numeric field needs a picture");
  }
  return add_field({std::string(name), line, column, width, kind, {}},
                   std::string(static_cast<std::size_t>(std::max(width, 0)), ' '));
}

Form& Form::edited_field(std::string_view name, int line, int column, std::string_view picture) {
  if (std::none_of(picture.begin(), picture.end(), is_digit_position)) {
    throw std::invalid_argument("a picture needs a digit position");
  }
  const int width = static_cast<int>(picture.size());
  return add_field({std::string(name), line, column, width, FieldKind::edited_numeric, std::string(picture)},
                   format_picture("", picture));
}

Form& Form::shown_field(std::string_view name, int line, int column, int width) {
  field(name, line, column, width, FieldKind::text);
  fields_.back().typed = false;
  return *this;
}

Form& Form::shown_edited_field(std::string_view name, int line, int column, std::string_view picture) {
  edited_field(name, line, column, picture);
  fields_.back().typed = false;
  return *this;
}

Form& Form::pause_at(int line, int column) {
  check_fits_on_line(line, column, 1);
  pause_line_ = line;
  pause_column_ = column;
  return *this;
}

std::size_t Form::index_of(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == name) return i;
  }
  throw std::invalid_argument("no field of that name in the form");
}

const std::string& Form::slot(std::string_view name) const { return slots_[index_of(name)]; }

void Form::set_slot(std::string_view name, std::string_view value) {
  std::string& slot = slots_[index_of(name)];
  const std::size_t width = slot.size();
  slot.assign(value.substr(0, width));
  slot.resize(width, ' ');
}

void Form::set_value(std::string_view name, std::string_view value) {
  const std::size_t index = index_of(name);
  const std::string& picture = fields_[index].picture;
  if (picture.empty()) return set_slot(name, value);
  slots_[index] = format_picture(value, picture);
}

std::string Form::shown_value(std::string_view name, std::string_view value) const {
  const EntryField& field = fields_[index_of(name)];
  if (field.picture.empty()) {
    std::string shown(value.substr(0, static_cast<std::size_t>(field.width)));
    shown.resize(static_cast<std::size_t>(field.width), ' ');
    return shown;
  }
  return picture_digits(format_picture(value, field.picture), field.picture);
}

std::string Form::value(std::string_view name) const {
  const std::size_t index = index_of(name);
  const std::string& picture = fields_[index].picture;
  return picture.empty() ? slots_[index] : picture_digits(slots_[index], picture);
}

void Form::show() const {
  for (const FixedText& t : texts_) {
    put_text(t.line, t.column, t.text, t.look == Look::highlighted ? highlighted_attr() : normal_attr());
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) draw_field(fields_[i], slots_[i]);
  if (pause_line_ != 0) platform::bios_set_cursor(pause_line_ - 1, pause_column_ - 1);
}

void Form::accept() { FieldEntry(fields_, slots_).run(); }

std::string format_picture(std::string_view digits, std::string_view picture) {
  const auto positions =
      static_cast<std::size_t>(std::count_if(picture.begin(), picture.end(), is_digit_position));
  const std::size_t kept = std::min(positions, digits.size());
  const std::string aligned =
      std::string(positions - kept, '0') + std::string(digits.substr(digits.size() - kept));

  std::string shown(picture);
  std::size_t next_digit = 0;
  bool suppressing = true;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (!is_digit_position(picture[i])) continue;
    const char digit = aligned[next_digit++];
    if (picture[i] == 'Z' && suppressing && digit == '0') {
      shown[i] = ' ';
      continue;
    }
    suppressing = false;
    shown[i] = digit;
  }
  return shown;
}

std::string picture_digits(std::string_view shown, std::string_view picture) {
  std::string digits;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (!is_digit_position(picture[i])) continue;
    const char ch = i < shown.size() ? shown[i] : ' ';
    digits += is_digit(static_cast<unsigned char>(ch)) ? ch : '0';
  }
  return digits;
}

}  // namespace update
