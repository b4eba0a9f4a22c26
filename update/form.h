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

// How a field takes keys (the keys table of the README and zkupd(1)):
// - a text field takes any character from blank to 0xFE except 0x7F, written
//   from the left;
// - numeric and character fields stand for numbers and take digits, which a
//   new value brings in from the right, as on a calculator;
// - an edited numeric field takes digits and its decimal point: digits
//   before the point are the whole part, right-aligned, digits after it fill
//   the fraction from the left.
// The first key taken in a field the cursor has just come to starts a new
// value (the old one goes); an editing key first corrects the value in place.
enum class FieldKind {
  text,
  numeric,
  edited_numeric,  // shown through a picture, see format_picture()
  character,       // as numeric; the functions turn it into digits themselves
};

// A field that holds one character or digit more than its place in a screen
// table: the extra cell, beside the field on that side, is drawn only while
// the value uses it (not a blank, not a zero digit), and otherwise shows the
// fixed text that stands there.
enum class Spill { none, left, right };

struct FixedText {
  int line;
  int column;
  std::string text;  // code page 437 bytes
  Look look;
};

struct EntryField {
  std::string name;
  int line;
  int column;
  int width;
  FieldKind kind;
  std::string picture;  // edited numeric fields only, as wide as the field
  bool typed = true;    // false: the field only shows its slot; the cursor passes over it
  Spill spill = Spill::none;
  bool hands_digits_on = false;  // a digit typed here goes to the next field
};

class Form {
 public:
  // Fixed texts are drawn in the order they are added, all before the
  // fields, so a later text may overwrite part of an earlier one.
  Form& text(int line, int column, std::string_view text, Look look = Look::normal);

  // `before`, then `hot` highlighted, then `after`, on one line: "Press ",
  // "ENTER", " to continue.".
  Form& hot_text(int line, int column, std::string_view before, std::string_view hot, std::string_view after);

  // The return field that leads a request box or a screen: "[", a
  // one-character text field named kReturnField, "] (", a highlighted "R",
  // and ")eturn to Menu?" or ")eturn to Main Menu?".
  static constexpr std::string_view kReturnField = "return";
  enum class ReturnTo { menu, main_menu };
  Form& return_field(int line, int column, ReturnTo to);

  // The operator's answer in the return field: R or r goes back, N or n
  // goes on; reset_return() puts N there again.
  bool return_requested() const;
  bool return_declined() const;
  void reset_return();

  // One text per line of a double-line box whose corners stand at the given
  // bounds, inner blanks included, so that showing the form blanks the box.
  // `margin` widens every line by that many blanks on either side.
  Form& double_box(int top, int left, int bottom, int right, int margin = 0);

  // A text, numeric or character field; its slot starts as blanks. Fields
  // are named; a name is given once per form.
  Form& field(std::string_view name, int line, int column, int width, FieldKind kind);
  // An edited numeric field as wide as `picture`; its slot starts as the
  // picture shown with zero digits.
  Form& edited_field(std::string_view name, int line, int column, std::string_view picture);
  // The same, shown only: the operator cannot type into them.
  Form& shown_field(std::string_view name, int line, int column, int width);
  Form& shown_edited_field(std::string_view name, int line, int column, std::string_view picture);

  // The field just added spills over into the cell on `side` (see Spill);
  // its slot and picture grow by that cell.
  Form& spills(Spill side);
  // A digit typed into the field just added goes to the next field, which
  // starts a new value with it; the field keeps what it holds. For the
  // return field of a request box, so that the number can follow at once.
  Form& hands_digits_on();

  // Where a message box waits for ENTER: show() leaves the cursor there, and
  // the ENTER pause takes its one character at that place.
  Form& pause_at(int line, int column);

  const std::vector<EntryField>& fields() const { return fields_; }
  const std::string& slot(std::string_view name) const;
  // Puts `value` into the slot, cut or padded with blanks to the field width.
  void set_slot(std::string_view name, std::string_view value);
  // A field's value: for an edited numeric field its digits, put in through
  // the picture and taken out of it; for the other fields the slot itself.
  void set_value(std::string_view name, std::string_view value);
  std::string value(std::string_view name) const;

  // Draws every text in its attribute and every field with its slot in the
  // normal attribute; nothing else on the screen changes. The cursor stays
  // where it was, or goes to the pause position when the form has one.
  void show() const;

  // Lets the operator edit the typed fields on the screen until ENTER.
  void accept();

 private:
  std::size_t index_of(std::string_view name) const;
  Form& add_field(EntryField field, std::string slot);

  std::vector<FixedText> texts_;
  std::vector<EntryField> fields_;
  std::vector<std::string> slots_;
  int pause_line_ = 0;  // 0: no pause position
  int pause_column_ = 0;
};

// On a cleared screen, `form`, accepted until ENTER.
void show_and_accept(Form& form);

// Digits shown through a display picture: a '9' position shows its digit, a
// 'Z' position shows a blank while only zeros stand before it (the last
// position of "ZZZZZZZ9" always shows its digit), any other picture character
// is shown as it stands. The digits fill the digit positions from the right:
// missing leading digits count as zeros and surplus leading digits are not
// shown, so "0001250" through "9999.99" gives "0012.50".
std::string format_picture(std::string_view digits, std::string_view picture);

// The digits in the digit positions of a field edited through `picture`, one
// per position; anything but a digit there (a suppressed zero) counts as '0'.
std::string picture_digits(std::string_view shown, std::string_view picture);

}  // namespace update
