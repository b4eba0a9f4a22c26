#include "update/form.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "update/screen.h"

namespace update {
namespace {

bool is_digit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool is_digit_position(char picture_char) { return picture_char == '9' || picture_char == 'Z'; }
bool is_text_char(unsigned char ch) { return ch >= 0x20 && ch <= 0xFE && ch != 0x7F; }

// A one-character answer, taken in upper or lower case.
bool answers(std::string_view slot, char letter) {
  return std::toupper(static_cast<unsigned char>(slot[0])) == letter;
}

// How a field takes keys: text from the left, a number from the right as on
// a calculator, a price around its decimal point.
enum class Entry { text, number, price };

Entry entry_of(const EntryField& field) {
  switch (field.kind) {
    case FieldKind::text:
      return Entry::text;
    case FieldKind::numeric:
    case FieldKind::character:
      return Entry::number;
    case FieldKind::edited_numeric:
      return Entry::price;
  }
  return Entry::text;
}

// The offsets in the slot that the cursor stands on: every one, or the digit
// positions of a picture.
std::vector<int> editable_offsets(const EntryField& field) {
  std::vector<int> offsets;
  for (int offset = 0; offset < field.width; ++offset) {
    if (field.picture.empty() || is_digit_position(field.picture[static_cast<std::size_t>(offset)])) {
      offsets.push_back(offset);
    }
  }
  return offsets;
}

// The digit positions of a picture before its decimal point (all of them
// when it has none).
std::size_t whole_digits(const EntryField& field) {
  const std::size_t point = field.picture.find('.');
  const std::string_view whole = std::string_view(field.picture).substr(0, point);
  return static_cast<std::size_t>(std::count_if(whole.begin(), whole.end(), is_digit_position));
}

bool has_point(const EntryField& field) { return field.picture.find('.') != std::string::npos; }

std::uint8_t attr_of(Look look) { return look == Look::highlighted ? highlighted_attr() : normal_attr(); }

// The spill cell shows the fixed text under it while the value leaves it
// blank or zero; the last text drawn over the cell is the one that shows.
void draw_field(const EntryField& field, const std::string& slot, const std::vector<FixedText>& texts) {
  put_text(field.line, field.column, slot, normal_attr());
  if (field.spill == Spill::none) return;
  const int offset = field.spill == Spill::left ? 0 : field.width - 1;
  const char used = slot[static_cast<std::size_t>(offset)];
  if (used != ' ' && used != '0') return;
  const int column = field.column + offset;
  put_text(field.line, column, " ", normal_attr());
  for (const FixedText& t : texts) {
    const int at = column - t.column;
    if (t.line == field.line && at >= 0 && at < static_cast<int>(t.text.size())) {
      put_text(t.line, column, t.text.substr(static_cast<std::size_t>(at), 1), attr_of(t.look));
    }
  }
}

void check_fits_on_line(int line, int column, int width) {
  if (line < 1 || line > kLines || column < 1 || width < 1 || column + width - 1 > kColumns) {
    throw std::invalid_argument("entry field outside the screen");
  }
}

// The editing of the typed fields of a form until ENTER. The cursor stands
// on a position of the current field, or right after its last one; in a
// number field that has just been come to, and while a new number is typed,
// it stands after the last digit, and in a price field, before a point is
// typed, on the point.
class FieldEntry {
 public:
  FieldEntry(const std::vector<EntryField>& fields, std::vector<std::string>& slots,
             const std::vector<FixedText>& texts)
      : fields_(fields), slots_(slots), texts_(texts) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].typed && !editable_offsets(fields[f]).empty()) typed_.push_back(f);
    }
    if (!typed_.empty()) arrive(0);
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
  // arrived: nothing typed since the cursor came (a taken key starts a new
  // value); new_value: the value is being typed anew; correcting: an
  // editing key came first, and keys act where the cursor stands.
  enum class Phase { arrived, new_value, correcting };

  const EntryField& field() const { return fields_[typed_[current_]]; }
  std::string& slot() { return slots_[typed_[current_]]; }
  Entry entry() const { return entry_of(field()); }
  std::size_t size() const { return offsets_.size(); }
  char& at(std::size_t position) { return slot()[static_cast<std::size_t>(offsets_[position])]; }
  bool has_next() const { return current_ + 1 < typed_.size(); }

  // Digits still go to the whole part of a price, left of the point.
  bool before_point() const {
    return entry() == Entry::price && phase_ != Phase::correcting && !point_typed_ && whole_ > 0;
  }

  void arrive(std::size_t typed_field) {
    current_ = typed_field;
    offsets_ = editable_offsets(field());
    phase_ = Phase::arrived;
    whole_ = whole_digits(field());
    new_digits_ = 0;
    point_typed_ = false;
    switch (entry()) {
      case Entry::text:
        cursor_ = 0;
        break;
      case Entry::number:
        cursor_ = size();
        break;
      case Entry::price:
        cursor_ = whole_;
        break;
    }
  }
  void pass_on() {
    if (has_next()) arrive(current_ + 1);
  }

  void place_cursor() const {
    platform::normal_cursor();
    if (typed_.empty()) return;
    const EntryField& f = field();
    int column = 0;
    if (before_point()) {
      column = f.column + offsets_[whole_ - 1] + 1;
    } else if (cursor_ < size()) {
      column = f.column + offsets_[cursor_];
    } else {
      column = f.column + offsets_.back() + 1;
    }
    platform::bios_set_cursor(f.line - 1, std::min(column, kColumns) - 1);
  }

  void refuse() const { platform::backend().ring_bell(); }
  void redraw() { draw_field(field(), slot(), texts_); }

  // A picture shows its digits again, suppressed zeros as blanks.
  void reformat() {
    if (entry() == Entry::price)
      slot() = format_picture(picture_digits(slot(), field().picture), field().picture);
    redraw();
  }

  void on_plain_key(unsigned char key) {
    if (typed_.empty()) return refuse();
    if (key == platform::key::kTab) return arrive((current_ + 1) % typed_.size());
    if (key == platform::key::kBackspace) return backspace();
    if (field().hands_digits_on && is_digit(key) && has_next()) arrive(current_ + 1);
    switch (entry()) {
      case Entry::text:
        return type_text(key);
      case Entry::number:
        return type_number(key);
      case Entry::price:
        return type_price(key);
    }
  }

  void type_text(unsigned char key) {
    if (!is_text_char(key)) return refuse();
    if (phase_ == Phase::arrived) start_new_value(' ');
    overwrite(key);
  }

  // A new number comes in from the right; when all its digits are typed the
  // cursor passes on. A digit that has no room rings the bell.
  void type_number(unsigned char key) {
    if (!is_digit(key)) return refuse();
    if (phase_ == Phase::correcting) return overwrite(key);
    if (phase_ == Phase::arrived) start_new_value('0');
    if (new_digits_ == size()) return refuse();
    shift_in(0, size(), key);
    if (new_digits_ == size()) pass_on();
  }

  void type_price(unsigned char key) {
    if (!is_digit(key) && !(key == '.' && has_point(field()))) return refuse();
    if (phase_ == Phase::correcting) return key == '.' ? refuse() : overwrite(key);
    if (key == '.' && point_typed_) return refuse();
    if (phase_ == Phase::arrived) start_new_value('0');
    if (key == '.') {
      point_typed_ = true;
      return;
    }
    if (before_point()) {
      if (new_digits_ == whole_) return refuse();
      return shift_in(0, whole_, key);
    }
    overwrite(key);
  }

  void start_new_value(char blank) {
    for (std::size_t p = 0; p < size(); ++p) at(p) = blank;
    phase_ = Phase::new_value;
  }

  // The digits of positions [first, last) move one to the left and `key`
  // comes in at the right.
  void shift_in(std::size_t first, std::size_t last, unsigned char key) {
    for (std::size_t p = first; p + 1 < last; ++p) at(p) = at(p + 1);
    at(last - 1) = static_cast<char>(key);
    ++new_digits_;
    reformat();
  }

  // `key` at the cursor, which moves on; from the last position the cursor
  // passes on to the next field.
  void overwrite(unsigned char key) {
    if (cursor_ == size()) return refuse();
    at(cursor_++) = static_cast<char>(key);
    reformat();
    if (cursor_ == size()) pass_on();
  }

  void on_extended_key(int scan_code) {
    if (typed_.empty()) return refuse();
    namespace scan = platform::scan;
    switch (scan_code) {
      case scan::kDown:
        return arrive((current_ + 1) % typed_.size());
      case scan::kShiftTab:
      case scan::kUp:
        return arrive(current_ == 0 ? typed_.size() - 1 : current_ - 1);
      case scan::kLeft:
        correct();
        return step_left();
      case scan::kRight:
        return step_right();
      case scan::kHome:
        correct();
        cursor_ = 0;
        return;
      case scan::kEnd:
        correct();
        cursor_ = size();
        return;
      case scan::kDel:
        return delete_here();
      default:
        return refuse();
    }
  }

  // An editing key: the value is corrected in place from now on.
  void correct() { phase_ = Phase::correcting; }

  void step_left() {
    if (cursor_ > 0) {
      --cursor_;
    } else if (current_ > 0) {
      arrive(current_ - 1);
      correct();
      cursor_ = size() - 1;
    }
  }

  // From the point of a price the cursor goes to the first digit after it.
  void step_right() {
    const bool on_point = before_point();
    correct();
    if (on_point) return;
    if (cursor_ + 1 < size()) {
      ++cursor_;
    } else if (has_next()) {
      arrive(current_ + 1);
      correct();
      cursor_ = 0;
    } else {
      cursor_ = size();
    }
  }

  // The position before the cursor is erased, in its field only: a number
  // gets a 0 there, so no digit moves; a text closes the gap.
  void backspace() {
    correct();
    if (cursor_ == 0) return refuse();
    --cursor_;
    erase_at_cursor();
  }

  void delete_here() {
    if (before_point() || cursor_ == size()) return refuse();
    correct();
    erase_at_cursor();
  }

  void erase_at_cursor() {
    if (entry() != Entry::text) {
      at(cursor_) = '0';
      return reformat();
    }
    for (std::size_t p = cursor_; p + 1 < size(); ++p) at(p) = at(p + 1);
    at(size() - 1) = ' ';
    redraw();
  }

  const std::vector<EntryField>& fields_;
  std::vector<std::string>& slots_;
  const std::vector<FixedText>& texts_;
  std::vector<std::size_t> typed_;  // the fields that take keys, in order
  std::size_t current_ = 0;         // index into typed_
  std::vector<int> offsets_;        // the editable offsets of the current field
  std::size_t cursor_ = 0;          // into offsets_; size(): after the last one
  Phase phase_ = Phase::arrived;
  std::size_t whole_ = 0;       // digit positions before the point of a price
  std::size_t new_digits_ = 0;  // digits of a new number, or of a price's whole part
  bool point_typed_ = false;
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
  return field(kReturnField, line, column + 1, 1, FieldKind::text);
}

bool Form::return_requested() const { return answers(slot(kReturnField), 'R'); }
bool Form::return_declined() const { return answers(slot(kReturnField), 'N'); }
void Form::reset_return() { set_slot(kReturnField, "N"); }

Form& Form::double_box(int top, int left, int bottom, int right, int margin) {
  const std::string pad(static_cast<std::size_t>(margin), ' ');
  namespace glyph = platform::double_box;
  const auto box_line = [&](std::uint8_t left_char, std::uint8_t fill, std::uint8_t right_char) {
    return pad + static_cast<char>(left_char) +
           std::string(static_cast<std::size_t>(right - left - 1), static_cast<char>(fill)) +
           static_cast<char>(right_char) + pad;
  };
  text(top, left - margin, box_line(glyph::kTopLeft, glyph::kHorizontal, glyph::kTopRight));
  for (int line = top + 1; line < bottom; ++line) {
    text(line, left - margin, box_line(glyph::kVertical, ' ', glyph::kVertical));
  }
  text(bottom, left - margin, box_line(glyph::kBottomLeft, glyph::kHorizontal, glyph::kBottomRight));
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

Form& Form::spills(Spill side) {
  EntryField& field = fields_.back();
  std::string& slot = slots_.back();
  const bool left = side == Spill::left;
  if (left) --field.column;
  ++field.width;
  check_fits_on_line(field.line, field.column, field.width);
  field.spill = side;
  if (field.picture.empty()) {
    slot.insert(left ? slot.begin() : slot.end(), ' ');
    return *this;
  }
  const std::string digits = picture_digits(slot, field.picture);
  field.picture.insert(left ? field.picture.begin() : field.picture.end(), '9');
  slot = format_picture(digits, field.picture);
  return *this;
}

Form& Form::hands_digits_on() {
  fields_.back().hands_digits_on = true;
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

std::string Form::value(std::string_view name) const {
  const std::size_t index = index_of(name);
  const std::string& picture = fields_[index].picture;
  return picture.empty() ? slots_[index] : picture_digits(slots_[index], picture);
}

void Form::show() const {
  for (const FixedText& t : texts_) {
    put_text(t.line, t.column, t.text, attr_of(t.look));
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) draw_field(fields_[i], slots_[i], texts_);
  if (pause_line_ != 0) platform::bios_set_cursor(pause_line_ - 1, pause_column_ - 1);
}

void Form::accept() { FieldEntry(fields_, slots_, texts_).run(); }

void show_and_accept(Form& form) {
  clear_screen();
  form.show();
  form.accept();
}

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
