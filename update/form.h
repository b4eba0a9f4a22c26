// Screen forms: fixed texts and entry fields at fixed positions, shown on a
// cleared screen and then accepted as a whole until the operator presses
// ENTER. Each entry field has a slot, exactly as wide as the field, holding
// the characters the field shows; the slots live as long as the form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace update {

enum class Look { normal, highlighted };

enum class FieldKind {
  text,            // any character from blank to 0xFE except 0x7F
  numeric,         // digits only
  edited_numeric,  // digits shown through a picture, see format_picture()
  character,       // digits and blanks
};

struct FixedText {
  int line;
  int column;
  std::string text;  // code page 437 bytes
  Look look;
};

struct EntryField {
  int line;
  int column;
  int width;
  FieldKind kind;
  std::string picture;  // edited numeric fields only, as wide as the field
};

class Form {
 public:
  // Fixed texts are drawn in the order they are added, all before the
  // fields, so a later text may overwrite part of an earlier one.
  Form& text(int line, int column, std::string_view text, Look look = Look::normal);

  // One text per line of a double-line box whose corners stand at the given
  // bounds, inner blanks included, so that showing the form blanks the box.
  // `margin` widens every line by that many blanks on either side.
  Form& double_box(int top, int left, int bottom, int right, int margin = 0);

  // A text, numeric or character field; its slot starts as blanks.
  Form& field(int line, int column, int width, FieldKind kind);
  // An edited numeric field as wide as `picture`; its slot starts as the
  // picture shown with zero digits.
  Form& edited_field(int line, int column, std::string_view picture);

  std::size_t field_count() const { return fields_.size(); }
  const EntryField& field_at(std::size_t index) const { return fields_.at(index); }
  const std::string& slot(std::size_t index) const { return slots_.at(index); }
  // Puts `value` into the slot, cut or padded with blanks to the field width.
  void set_slot(std::size_t index, std::string_view value);

  // Draws every text in its attribute and every field with its slot in the
  // normal attribute; nothing else on the screen changes, the cursor stays.
  void show() const;

  // Lets the operator edit the fields on the screen until ENTER.
  void accept();

 private:
  std::vector<FixedText> texts_;
  std::vector<EntryField> fields_;
  std::vector<std::string> slots_;
};

// Digits shown through a display picture: a '9' position shows its digit, a
// 'Z' position shows a blank while only zeros stand before it (the last
// position of "ZZZZZZZ9" always shows its digit), any other picture character
// is shown as it stands. The digits fill the digit positions from the right:
// missing leading digits count as zeros and surplus leading digits are not
// shown, so "0001250" through "9999.99" gives "0012.50"; a caller whose value
// may not fit keeps the surplus digits itself.
std::string format_picture(std::string_view digits, std::string_view picture);

// The digits in the digit positions of a field edited through `picture`, one
// per position; anything but a digit there (a suppressed zero) counts as '0'.
std::string picture_digits(std::string_view shown, std::string_view picture);

}  // namespace update
