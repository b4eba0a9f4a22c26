/*
 * Tests a screen form: it is built from texts, boxes and fields, drawn onto a headless display
 * backend, fed scripted keystrokes, and its field slots are read back. The fixture installs the
 * backend before each test. show_and_accept clears the screen, draws the form, queues the keys and
 * calls accept. Table rows in entry_cases are checked against slots_of and the backend's bell
 * count. When the script runs out while accept waits, accept throws ScriptExhausted, so cursor and
 * display tests inspect the screen as it stood at that wait. Form positions are 1-based lines and
 * columns, while the backend's text_at, attr_at and presented cursor calls are 0-based.
 */
#include "update/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/headless.h"
#include "platform/key_decoder.h"
#include "platform/video_memory.h"
#include "update/messages.h"
#include "update/screen.h"
#include "update/support/key_bytes.h"

namespace update {
namespace {

namespace scan = platform::scan;

using testing_support::extended_key;
using testing_support::kBackspace;
using testing_support::kDelete;
using testing_support::kDown;
using testing_support::kEnd;
using testing_support::kEnter;
using testing_support::kEsc;
using testing_support::kHome;
using testing_support::kLeft;
using testing_support::kRight;
using testing_support::kShiftTab;
using testing_support::kTab;
using testing_support::kUp;
using testing_support::tabs;
using testing_support::times;

// One field of each kind and of each entry, in this order:
//   0 text "ABCD"                    line 3, column 10
//   1 numeric "123"                  line 3, column 20
//   2 "9999.99" 0012.50              line 5, column 10 (the point at column 14)
//   3 character "12"                 line 5, column 30
//   4 "ZZZ9" " 345"                  line 7, column 10
//   5 text of 3 "XYZ" and "Q" spilt  line 9, column 10 (over a "]" at column 13)
//   6 "9999.99" 12345.67, 1 spilt    line 11, column 11 (over a "[" at column 10)
//   7 text "N" handing digits on     line 13, column 10
//   8 character "    "               line 13, column 20
//   9 ".99999" .06500                line 15, column 10
Form make_sample_form() {
  // Each spills or hands_digits_on call applies to the field added just before it, as the table
  // above shows. The "]" and "[" texts sit in the spill cells, one past field 5's right end
  // (column 13) and one before field 6's start (column 10).
  Form form;
  form.text(1, 1, "Sample")
      .text(9, 13, "]")
      .text(11, 10, "[")
      .field("text", 3, 10, 4, FieldKind::text)
      .field("numeric", 3, 20, 3, FieldKind::numeric)
      .edited_field("money", 5, 10, "9999.99")
      .field("character", 5, 30, 2, FieldKind::character)
      .edited_field("suppressed", 7, 10, "ZZZ9")
      .field("long text", 9, 10, 3, FieldKind::text)
      .spills(Spill::right)
      .edited_field("long money", 11, 11, "9999.99")
      .spills(Spill::left)
      .field("return", 13, 10, 1, FieldKind::text)
      .hands_digits_on()
      .field("number", 13, 20, 4, FieldKind::character)
      .edited_field("rate", 15, 10, ".99999");
  // set_slot stores the shown text directly. set_value takes record digits and passes them through
  // the field's picture. For example, "0001250" in "9999.99" shows "0012.50", and "0345" in "ZZZ9"
  // shows " 345". With its left spill cell, "1234567" in long money keeps all five whole digits as
  // "12345.67". A plain picture would drop the leading 1 and give "2345.67" (see PictureTest).
  // "number" is never set, so it stays blank.
  form.set_slot("text", "ABCD");
  form.set_slot("numeric", "123");
  form.set_value("money", "0001250");
  form.set_slot("character", "12");
  form.set_value("suppressed", "0345");
  form.set_slot("long text", "XYZQ");
  form.set_value("long money", "1234567");
  form.set_slot("return", "N");
  form.set_value("rate", "06500");
  return form;
}

// Slots are collected in field order, so index i matches field i of the sample form and of
// kUnchanged.
std::vector<std::string> slots_of(const Form& form) {
  std::vector<std::string> slots;
  for (const EntryField& field : form.fields()) slots.push_back(form.slot(field.name));
  return slots;
}

class FormTest : public ::testing::Test {
 protected:
  // Installs the backend before any form or platform call, so bios, screen-cell and key reads in
  // each test go to hb.
  void SetUp() override { platform::install_backend(hb); }

  // Shows the form on a cleared screen and accepts it with `keys`.
  void show_and_accept(Form& form, const std::string& keys) {
    // Clearing first keeps cells left by an earlier show out of what the test inspects. The keys
    // must be queued before accept, which reads them one at a time.
    clear_screen();
    form.show();
    hb.type(keys);
    form.accept();
  }

  platform::HeadlessBackend hb;
};

// One table row: a test name, a key script, the expected slot of every field in order, and how
// many refused keys rang the bell.
struct EntryCase {
  const char* name;
  std::string keys;
  std::vector<std::string> slots;
  int bells;
};

// The slots of make_sample_form before any typing, one per field in field order.
const std::vector<std::string> kUnchanged = {"ABCD", "123",      "0012.50", "12",   " 345",
                                             "XYZQ", "12345.67", "N",       "    ", ".06500"};

// Returns a copy of `slots` with one entry replaced. Nesting calls changes several entries; for
// example, with(1, "098", with(0, "wxyz")) changes fields 0 and 1.
std::vector<std::string> with(std::size_t field, const std::string& slot,
                              std::vector<std::string> slots = kUnchanged) {
  slots[field] = slot;
  return slots;
}

// Each row: the keys from the first position of the first field, the slots
// afterwards and the bells rung. The sample form above gives each field's
// kind and start value.
std::vector<EntryCase> entry_cases() {
  // Worked rows: in "wxyz98", the letters fill the 4-wide text, so the cursor passes to the
  // numeric field, where "98" comes in from the right as "098". In "\x01\x7F\xFF" + Esc, all four
  // keys are refused, giving 4 bells. In "1234567" into "9999.99", four whole digits fit and the
  // other three each ring the bell, giving "1234.00".
  return {
      {"EnterAloneChangesNothing", kEnter, kUnchanged, 0},
      {"EnterEndsFromTheMiddleOfAField", "x" + kEnter, with(0, "x   "), 0},
      // A taken key first: the old value goes.
      {"ANewTextReplacesTheOldOne", "Mo" + kEnter, with(0, "Mo  "), 0},
      {"ANewTextRunsOnIntoANewNumber", "wxyz98" + kEnter, with(1, "098", with(0, "wxyz")), 0},
      {"TextFieldTakesAnyByteFromBlankTo0xFE", "\xFE\x80 " + kEnter, with(0, "\xFE\x80  "), 0},
      {"TextFieldRefusesControlsDelAnd0xFF", "\x01\x7F\xFF" + kEsc + kEnter, kUnchanged, 4},
      {"OtherExtendedKeysAreRefused",
       extended_key(scan::kF1) + extended_key(scan::kPgUp) + extended_key(scan::kIns) +
           extended_key(scan::kF12) + kEnter,
       kUnchanged, 4},
      {"TabFromMidFieldStartsANewValueInTheNext", "x" + kTab + "7" + kEnter, with(1, "007", with(0, "x   ")),
       0},
      {"TabAfterTheLastFieldWrapsToTheFirst", tabs(10) + "Q" + kEnter, with(0, "Q   "), 0},
      {"ShiftTabBeforeTheFirstWrapsToTheLast", kShiftTab + "9" + kEnter, with(9, ".90000"), 0},
      {"DownAndUpMoveLikeTabAndShiftTab", kDown + kDown + kUp + "5" + kEnter, with(1, "005"), 0},
      {"UpFromTheFirstFieldWrapsToTheLast", kUp + "8" + kEnter, with(9, ".80000"), 0},
      // An editing key first: the value is corrected in place.
      {"RightThenATypedLetterCorrectsOneLetter", kRight + "x" + kEnter, with(0, "AxCD"), 0},
      {"LeftStopsAtTheVeryFirstPosition", kLeft + "Q" + kEnter, with(0, "QBCD"), 0},
      {"RightCrossesIntoTheNextField", times(4, kRight) + "7" + kEnter, with(1, "723"), 0},
      {"LeftCrossesIntoThePreviousFieldEnd", kTab + kHome + kLeft + "Q" + kEnter, with(0, "ABCQ"), 0},
      {"RightCrossesThePointOfAPicture", tabs(2) + kHome + times(4, kRight) + "9" + kEnter,
       with(2, "0012.90"), 0},
      {"HomeOfAPictureIsItsFirstDigit", tabs(2) + kLeft + kHome + "7" + kEnter, with(2, "7012.50"), 0},
      {"CorrectingTheLastDigitPassesOn", tabs(2) + kEnd + kLeft + "9" + "5" + kEnter,
       with(3, "05", with(2, "0012.59")), 0},
      {"NoRoomAfterTheLastFieldRingsTheBell", kShiftTab + kHome + "123456" + kEnter, with(9, ".12345"), 1},
      {"RightStopsAfterTheVeryLastPosition", kShiftTab + times(10, kRight) + "7" + kEnter, kUnchanged, 1},
      // Numbers go in as written, from the right.
      {"ANumberComesInFromTheRight", kTab + "5" + kEnter, with(1, "005"), 0},
      {"AFullNumberPassesOn", kTab + "456" + "7" + kEnter, with(2, "0007.00", with(1, "456")), 0},
      {"NoDigitOfANewValueIsDropped", kShiftTab + "123456" + kEnter, with(9, ".12345"), 1},
      {"NumericFieldRefusesLettersAndBlank", kTab + "x- " + kEnter, kUnchanged, 3},
      {"CharacterFieldTakesDigitsOnly", tabs(3) + "a 9" + kEnter, with(3, "09"), 2},
      {"ZeroSuppressedPictureTakesANumberFromTheRight", tabs(4) + "1 2" + kEnter, with(4, "  12"), 1},
      // Prices go in as written, around the point.
      {"PriceWithItsCents", tabs(2) + "15.99" + "7" + kEnter, with(3, "07", with(2, "0015.99")), 0},
      {"PriceWithoutAPoint", tabs(2) + "26" + kEnter, with(2, "0026.00"), 0},
      {"PriceFromThePoint", tabs(2) + ".5" + kEnter, with(2, "0000.50"), 0},
      {"PriceWholeDigitsBeyondTheFieldRingTheBell", tabs(2) + "1234567" + kEnter, with(2, "1234.00"), 3},
      {"PriceSecondPointRingsTheBell", tabs(2) + "1..5" + kEnter, with(2, "0001.50"), 1},
      {"PriceRefusesABlank", tabs(2) + " " + kEnter, kUnchanged, 1},
      {"RateWithoutWholePartTakesDigitsAsTheFraction", kShiftTab + "0725" + kEnter, with(9, ".07250"), 0},
      {"RateWithItsPoint", kShiftTab + ".0725" + kEnter, with(9, ".07250"), 0},
      // Correcting in place never scales a number.
      {"DeleteShiftsTheRestOfTheTextLeft", kRight + kDelete + kEnter, with(0, "ACD "), 0},
      {"DeleteStaysInsideTheField", times(3, kRight) + kDelete + kEnter, with(0, "ABC "), 0},
      {"DeleteInANumericFieldLeavesZeroAndMovesNothing", kTab + kHome + kDelete + kEnter, with(1, "023"), 0},
      {"DeleteAtTheLastDigitOnlyErasesIt", kTab + kLeft + kDelete + kEnter, with(1, "120"), 0},
      {"DeleteAfterTheLastPositionRingsTheBell", kTab + kDelete + kEnter, kUnchanged, 1},
      {"DeleteInAPictureLeavesZeroAndShiftsNothing", tabs(2) + kHome + times(2, kRight) + kDelete + kEnter,
       with(2, "0002.50"), 0},
      {"DeleteAfterThePointKeepsTheDollars", tabs(2) + kEnd + kLeft + kLeft + kDelete + kEnter,
       with(2, "0012.00"), 0},
      {"DeleteInAZeroSuppressedPictureLeavesZero", tabs(4) + kHome + kRight + kDelete + kEnter,
       with(4, "  45"), 0},
      {"BackspaceInANumericFieldLeavesZero", kTab + kLeft + kBackspace + kEnter, with(1, "103"), 0},
      {"BackspaceInACharacterFieldLeavesZero", tabs(3) + kBackspace + kEnter, with(3, "10"), 0},
      {"BackspaceInAZeroSuppressedPictureLeavesZero", tabs(4) + kLeft + kBackspace + kEnter, with(4, " 305"),
       0},
      {"BackspaceCrossesThePointAndLeavesZero", tabs(2) + kHome + times(4, kRight) + kBackspace + kEnter,
       with(2, "0010.50"), 0},
      {"BackspaceOnThePointErasesTheLastWholeDigit", tabs(2) + kBackspace + kEnter, with(2, "0010.50"), 0},
      // Backspace erases the character before the cursor, in its field only.
      {"BackspaceErasesTheCharacterBeforeTheCursor", "xy" + kBackspace + kEnter, with(0, "x   "), 0},
      {"BackspaceInTextClosesTheGap", kRight + kBackspace + kEnter, with(0, "BCD "), 0},
      {"BackspaceAfterAFullFieldErasesItsLastCharacter", kEnd + kBackspace + kEnter, with(0, "ABC "), 0},
      {"BackspaceAfterEndErasesTheLastDigit", kTab + kEnd + kBackspace + kEnter, with(1, "120"), 0},
      {"BackspaceAtAFieldStartStaysInTheField", kTab + kHome + kBackspace + kEnter, kUnchanged, 1},
      {"BackspaceAtTheVeryFirstPositionRingsTheBell", kBackspace + kEnter, kUnchanged, 1},
      {"BackspaceAfterAFullLastFieldStaysThere", kShiftTab + "12345" + kBackspace + kEnter, with(9, ".12340"),
       0},
      // A digit typed in a return field goes to the number after it.
      {"DigitInTheReturnFieldGoesToTheNumber", tabs(7) + "45" + kEnter, with(8, "0045"), 0},
      {"LetterInTheReturnFieldStaysThere", tabs(7) + "n12" + kEnter, with(8, "0012", with(7, "n")), 0},
      // Nothing that spills over the brackets is lost.
      {"OneLetterCorrectedKeepsTheSpiltCharacter", tabs(5) + kRight + "A" + kEnter, with(5, "XAZQ"), 0},
      {"ANewTextReplacesTheSpiltCharacterToo", tabs(5) + "ab" + kEnter, with(5, "ab  "), 0},
      {"TheSpillCellTakesTyping", tabs(5) + "abcd" + kEnter, with(5, "abcd"), 0},
      {"CentsCorrectedKeepTheTenThousands", tabs(6) + kEnd + kLeft + "9" + kEnter, with(6, "12345.69"), 0},
      {"FiveWholeDigitsFitWithTheSpill", tabs(6) + "123456" + kEnter, with(6, "12345.00"), 1},
  };
}

// Combines the FormTest fixture with one EntryCase per instance.
class FieldEntryTest : public FormTest, public ::testing::WithParamInterface<EntryCase> {};

// keys_left of 0 proves that accept read every scripted key, up to and including the final Enter.
TEST_P(FieldEntryTest, KeysLeaveTheseSlots) {
  Form form = make_sample_form();
  show_and_accept(form, GetParam().keys);
  EXPECT_EQ(slots_of(form), GetParam().slots);
  EXPECT_EQ(hb.bells(), GetParam().bells);
  EXPECT_EQ(hb.keys_left(), 0u);
}

// Test names come from the case names, so each name must be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Keys, FieldEntryTest, ::testing::ValuesIn(entry_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Accept stops at the first Enter, so "yz" stays queued: 2 keys left.
TEST_F(FormTest, EnterEndsTheAcceptAndLeavesLaterKeysUnread) {
  Form form = make_sample_form();
  show_and_accept(form, "x" + kEnter + "yz");
  EXPECT_EQ(form.slot("text"), "x   ");
  EXPECT_EQ(hb.keys_left(), 2u);
}

// line and column are 1-based like form positions. The presented cursor is 0-based, hence the +1
// in the test.
struct CursorCase {
  const char* name;
  std::string keys;
  int line;
  int column;
};

class CursorTest : public FormTest, public ::testing::WithParamInterface<CursorCase> {};

// The script runs out while the form waits for its next key: what was
// presented then is what the operator saw.
TEST_P(CursorTest, CursorStandsWhereTheNextCharacterGoes) {
  Form form = make_sample_form();
  // Hiding the cursor first means the visibility check proves that accept itself turns the cursor
  // on.
  platform::bios_show_cursor(false);
  EXPECT_THROW(show_and_accept(form, GetParam().keys), platform::ScriptExhausted);
  EXPECT_TRUE(hb.presented_cursor_visible());
  EXPECT_EQ(hb.presented_cursor_row() + 1, GetParam().line);
  EXPECT_EQ(hb.presented_cursor_col() + 1, GetParam().column);
}

// A number's digits come in left of the cursor, which stands right after the
// field; a price's whole digits come in left of its point.
INSTANTIATE_TEST_SUITE_P(
    Positions, CursorTest,
    ::testing::Values(CursorCase{"StartsOnTheFirstField", "", 3, 10},
                      CursorCase{"MovesOnAfterATypedCharacter", "x", 3, 11},
                      CursorCase{"PassesToTheNextFieldWhenOneIsFull", "wxyz", 3, 23},
                      CursorCase{"StandsAfterTheDigitsOfANumber", kTab + "5", 3, 23},
                      CursorCase{"StandsOnThePointWhileWholeDigitsAreTyped", tabs(2) + "12", 5, 14},
                      CursorCase{"GoesPastThePointWhenItIsTyped", tabs(2) + "12.", 5, 15},
                      CursorCase{"GoesToTheFirstDigitAfterThePoint", tabs(2) + kRight, 5, 15},
                      CursorCase{"StandsAfterTheLastFieldWhenItIsFull", kShiftTab + "12345", 15, 16},
                      CursorCase{"StandsOnTheSpillCell", tabs(5) + "abc", 9, 13},
                      CursorCase{"RefusedKeyDoesNotMoveIt", kTab + "x", 3, 23}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, TypedCharacterShowsAtOnceInTheNormalAttribute) {
  Form form = make_sample_form();
  EXPECT_THROW(show_and_accept(form, times(2, kTab) + "98"), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(4, 9, 7), "0098.00");
  EXPECT_EQ(hb.attr_at(4, 10), normal_attr());
}

// The spill cell shows the bracket of the screen table until the value
// needs the cell, and again once it no longer does.
TEST_F(FormTest, SpillCellShowsTheBracketWhileTheValueLeavesItUnused) {
  // Unchanged values use both spill cells: "XYZQ" covers the "]" at column 13, and "12345.67"
  // covers the "[" at column 10. Once the values are short enough ("ab", "0005.00"), the brackets
  // from the screen texts show again. Index 12 is column 13, the "]" cell.
  Form form = make_sample_form();
  EXPECT_THROW(show_and_accept(form, ""), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(8, 9, 5), "XYZQ ");
  EXPECT_EQ(hb.text_at(10, 9, 9), "12345.67 ");

  EXPECT_THROW(show_and_accept(form, tabs(5) + "ab" + kTab + "5"), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(8, 9, 5), "ab ] ");
  EXPECT_EQ(hb.text_at(10, 9, 9), "[0005.00 ");
  EXPECT_EQ(hb.attr_at(8, 12), normal_attr());
}

// The display, not just the slot, shows the text closed up after Delete.
TEST_F(FormTest, DeleteRedrawsTheWholeField) {
  Form form = make_sample_form();
  EXPECT_THROW(show_and_accept(form, kRight + kDelete), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(2, 9, 4), "ACD ");
}

// A numeric field filled from a record that holds blanks: Delete puts a 0
// where it acts and moves nothing, blanks included.
TEST_F(FormTest, DeleteOnABlankOfANumberLeavesZeroAndMovesNothing) {
  // Delete at the second position turns its blank into 0 and leaves the later "3 " where it was:
  // "1 3 " becomes "103 ".
  Form form;
  form.field("n", 1, 1, 4, FieldKind::numeric);
  form.set_slot("n", "1 3 ");
  show_and_accept(form, kHome + kRight + kDelete + kEnter);
  EXPECT_EQ(form.slot("n"), "103 ");
}

TEST_F(FormTest, FormWithoutFieldsWaitsForEnterAndRefusesTheRest) {
  // With no fields, the typed "x" is refused with one bell, and the Enter after it ends the
  // accept, leaving no keys.
  Form form;
  form.text(1, 1, "Only a text");
  show_and_accept(form, "x" + kEnter);
  EXPECT_EQ(hb.bells(), 1);
  EXPECT_EQ(hb.keys_left(), 0u);
}

// A screen filled with a marker shows which cells a form writes.
void fill_screen_with(char ch, std::uint8_t attr) {
  // Writes the marker straight into the displayed cells, so any cell the form does not write keeps
  // '#' and the marker attribute.
  std::fill_n(platform::displayed_cells(), platform::kScreenCells,
              platform::make_cell(static_cast<std::uint8_t>(ch), attr));
}

TEST_F(FormTest, ShowDrawsTextsInTheirAttributesAndFieldsExactly) {
  // The return field at column 6 sits between the "[" at 5 and the "] (" at 7. The row-1 span,
  // columns 4..17, must read "#[N] (R)eturn#": one untouched marker on each side.
  Form form;
  form.text(2, 5, "[").text(2, 7, "] (").text(2, 10, "R", Look::highlighted).text(2, 11, ")eturn");
  form.field("return", 2, 6, 1, FieldKind::text).field("number", 4, 20, 8, FieldKind::character);
  form.set_slot("return", "N");
  fill_screen_with('#', 0x4E);

  form.show();
  hb.present();

  EXPECT_EQ(hb.text_at(1, 3, 14), "#[N] (R)eturn#");
  EXPECT_EQ(hb.attr_at(1, 4), normal_attr());
  EXPECT_EQ(hb.attr_at(1, 5), normal_attr());
  EXPECT_EQ(hb.attr_at(1, 9), highlighted_attr());
  EXPECT_EQ(hb.attr_at(1, 10), normal_attr());
  EXPECT_EQ(hb.text_at(3, 18, 10), "#        #");
  EXPECT_EQ(hb.attr_at(3, 19), normal_attr());
  EXPECT_EQ(hb.attr_at(3, 18), 0x4E);
  EXPECT_EQ(hb.row_text(0), std::string(80, '#'));
}

// The cursor is set 0-based here (12, 34). show leaves it there until pause_at gives a 1-based
// position: (9, 49) puts it at row 8, column 48.
TEST_F(FormTest, ShowLeavesTheCursorWhereItWasOrAtThePausePosition) {
  platform::bios_set_cursor(12, 34);
  Form form = make_sample_form();
  form.show();
  EXPECT_EQ(platform::bios_cursor_row(), 12);
  EXPECT_EQ(platform::bios_cursor_col(), 34);
  form.pause_at(9, 49).show();
  EXPECT_EQ(platform::bios_cursor_row(), 8);
  EXPECT_EQ(platform::bios_cursor_col(), 48);
}

// A message box waits for ENTER where its description says, inside the box,
// and a shown field is drawn but never typed into.
TEST_F(FormTest, MessageBoxPausesAtItsPositionAndShownFieldsTakeNoTyping) {
  Form box;
  box.double_box(6, 18, 18, 63).shown_field("code", 10, 25, 8).text(16, 25, "Press ENTER").pause_at(16, 36);
  box.set_slot("code", "     123");
  hb.type("x");
  EXPECT_THROW(show_message_box(box), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(9, 24, 8), "     123");
  EXPECT_EQ(hb.text_at(15, 35, 1), "x");
  EXPECT_EQ(hb.presented_cursor_row(), 15);
  EXPECT_EQ(hb.presented_cursor_col(), 36);

  // Typing "abcd" fills "a" with "ab", skips the shown field, and puts "cd" in "b". Shift-Tab
  // returns to "a", also skipping "shown", and "e" starts a new value there: "e ". "shown" keeps
  // "SS".
  Form form;
  form.field("a", 3, 1, 2, FieldKind::text)
      .shown_field("shown", 3, 5, 2)
      .field("b", 3, 9, 2, FieldKind::text);
  form.set_slot("shown", "SS");
  show_and_accept(form, "abcd" + kShiftTab + "e" + kEnter);
  EXPECT_EQ(form.slot("a"), "e ");
  EXPECT_EQ(form.slot("shown"), "SS");
  EXPECT_EQ(form.slot("b"), "cd");
}

TEST_F(FormTest, LaterTextsDrawOverEarlierOnesAndFieldsOverTexts) {
  // The field is added first but drawn after the texts. The highlighted blanks at columns 2..3
  // keep only column 2, since the field writes "XY" over columns 3..4 in the normal attribute.
  Form form;
  form.field("f", 3, 3, 2, FieldKind::text);
  form.text(3, 1, "abcdef").text(3, 2, "  ", Look::highlighted);
  form.set_slot("f", "XY");
  form.show();
  hb.present();
  EXPECT_EQ(hb.text_at(2, 0, 6), "a XYef");
  EXPECT_EQ(hb.attr_at(2, 1), highlighted_attr());
  EXPECT_EQ(hb.attr_at(2, 2), normal_attr());
}

TEST_F(FormTest, DoubleBoxLinesAreWrittenInFullWithTheirMargin) {
  Form form;
  form.double_box(4, 11, 20, 65, 1);
  fill_screen_with('#', 0x4E);
  form.show();
  hb.present();

  const std::string outside(9, '#');
  const std::string top = " \xC9" + std::string(53, '\xCD') + "\xBB ";
  const std::string side = " \xBA" + std::string(53, ' ') + "\xBA ";
  const std::string bottom = " \xC8" + std::string(53, '\xCD') + "\xBC ";
  EXPECT_EQ(hb.row_text(2), std::string(80, '#'));
  EXPECT_EQ(hb.row_text(3), outside + top + std::string(14, '#'));
  for (int row = 4; row <= 18; ++row)
    EXPECT_EQ(hb.row_text(row), outside + side + std::string(14, '#')) << row;
  EXPECT_EQ(hb.row_text(19), outside + bottom + std::string(14, '#'));
  EXPECT_EQ(hb.row_text(20), std::string(80, '#'));
  EXPECT_EQ(hb.attr_at(3, 9), normal_attr());
}

// Slots keep typed text across accepts. The second showing draws "zz  " in the first field, and
// its empty script ends that accept with ScriptExhausted.
TEST_F(FormTest, SlotsKeepWhatWasTypedForTheNextShowing) {
  Form form = make_sample_form();
  show_and_accept(form, "zz" + kEnter);
  EXPECT_THROW(show_and_accept(form, ""), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(2, 9, 4), "zz  ");
}

TEST_F(FormTest, TwoFormsInARowLeaveNothingOfTheFirst) {
  // Comparing against second drawn alone shows that clear_screen wipes every cell the larger first
  // form, box included, wrote.
  Form first = make_sample_form();
  first.double_box(2, 2, 22, 78);
  Form second;
  second.text(12, 30, "Second", Look::highlighted).field("n", 14, 30, 3, FieldKind::numeric);

  clear_screen();
  second.show();
  const platform::ScreenCells second_alone = platform::snapshot_screen();

  clear_screen();
  first.show();
  clear_screen();
  second.show();
  EXPECT_EQ(platform::snapshot_screen(), second_alone);
}

// A slot always has exactly the field width: short text is padded with blanks, and long text is
// cut from the right.
TEST_F(FormTest, SetSlotPadsWithBlanksOrCutsToTheFieldWidth) {
  Form form;
  form.field("f", 1, 1, 4, FieldKind::text);
  form.set_slot("f", "AB");
  EXPECT_EQ(form.slot("f"), "AB  ");
  form.set_slot("f", "ABCDEFG");
  EXPECT_EQ(form.slot("f"), "ABCD");
}

// A plain numeric field starts blank. A picture field starts as the picture of zero: zeros where
// "9" stands, and blanks where "Z" suppresses, except for the last digit.
TEST_F(FormTest, NewSlotsAreBlankOrTheZeroPicture) {
  Form form;
  form.field("n", 1, 1, 3, FieldKind::numeric)
      .edited_field("money", 2, 1, "9999.99")
      .edited_field("code", 3, 1, "ZZZZZZZ9");
  EXPECT_EQ(form.slot("n"), "   ");
  EXPECT_EQ(form.slot("money"), "0000.00");
  EXPECT_EQ(form.slot("code"), "       0");
}

struct ReturnAnswerCase {
  const char* typed;
  bool requested;
  bool declined;
};

TEST(ReturnFieldTest, AnswersInEitherCaseAndResetsToN) {
  // Only R and N are answers, in either case; any other character is neither a request nor a
  // decline. reset_return always sets the slot named "return" back to "N".
  for (const ReturnAnswerCase c :
       {ReturnAnswerCase{"R", true, false}, ReturnAnswerCase{"r", true, false},
        ReturnAnswerCase{"N", false, true}, ReturnAnswerCase{"n", false, true},
        ReturnAnswerCase{"x", false, false}, ReturnAnswerCase{" ", false, false}}) {
    SCOPED_TRACE(c.typed);
    Form form;
    form.return_field(4, 7, Form::ReturnTo::menu);
    form.set_slot(Form::kReturnField, c.typed);
    EXPECT_EQ(form.return_requested(), c.requested);
    EXPECT_EQ(form.return_declined(), c.declined);
    form.reset_return();
    EXPECT_EQ(form.slot("return"), "N");
  }
}

TEST(FormBuildTest, FieldsThatDoNotFitOnTheScreenAreRefused) {
  // Lines run 1..25 and columns 1..80: width 4 from column 78 would end at 81, so it is refused,
  // while 25, 77, 4 ends at column 80 and is accepted. Also refused: width 0, an edited_numeric
  // kind without a picture, a picture without digit positions, and a second field with the same
  // name.
  EXPECT_THROW(Form().field("f", 0, 1, 1, FieldKind::text), std::invalid_argument);
  EXPECT_THROW(Form().field("f", 26, 1, 1, FieldKind::text), std::invalid_argument);
  EXPECT_THROW(Form().field("f", 1, 0, 1, FieldKind::text), std::invalid_argument);
  EXPECT_THROW(Form().field("f", 1, 78, 4, FieldKind::text), std::invalid_argument);
  EXPECT_THROW(Form().field("f", 1, 1, 0, FieldKind::text), std::invalid_argument);
  EXPECT_THROW(Form().field("f", 1, 1, 2, FieldKind::edited_numeric), std::invalid_argument);
  EXPECT_THROW(Form().edited_field("f", 1, 1, "..."), std::invalid_argument);
  EXPECT_THROW(Form().field("f", 1, 1, 1, FieldKind::text).field("f", 2, 1, 1, FieldKind::text),
               std::invalid_argument);
  EXPECT_NO_THROW(Form().field("f", 25, 77, 4, FieldKind::text));
}

struct PictureCase {
  const char* digits;
  const char* picture;
  const char* shown;
};

TEST(PictureTest, FormatsDigitsThroughThePicture) {
  // Digits are laid right-aligned into the picture's digit positions. Surplus leading digits are
  // dropped, and missing ones become zeros. A "Z" blanks a leading zero, but only before the first
  // non-zero digit, and never in the last position.
  const PictureCase cases[] = {
      {"0001250", "9999.99", "0012.50"},  // the record's fifth integer digit is not shown
      {"1234567", "9999.99", "2345.67"},  // a surplus leading digit is dropped
      {"5", "9999.99", "0000.05"},        // missing leading digits are zeros
      {"06500", ".99999", ".06500"},        {"00000123", "ZZZZZZZ9", "     123"},
      {"00010203", "ZZZZZZZ9", "   10203"},  // zeros after the first digit stay
      {"00000000", "ZZZZZZZ9", "       0"},  // the last position always shows
      {"10000000", "ZZZZZZZ9", "10000000"},
  };
  for (const PictureCase& c : cases) EXPECT_EQ(format_picture(c.digits, c.picture), c.shown) << c.digits;
}

TEST(PictureTest, TakesTheDigitsBackFromTheirPositions) {
  // The reverse of format_picture: picture_digits reads one digit per picture position, with
  // blanks and positions beyond a short text counted as zeros. For example, "00" read through
  // "9999.99" gives six zeros.
  const PictureCase cases[] = {
      {"001250", "9999.99", "0012.50"},
      {"06500", ".99999", ".06500"},
      {"00000123", "ZZZZZZZ9", "     123"},
      {"10203040", "ZZZZZZZ9", "1 2 3 4 "},  // blanks typed into the field count as zeros
      {"000000", "9999.99", "00"},           // positions missing from a short text count as zeros
  };
  for (const PictureCase& c : cases) EXPECT_EQ(picture_digits(c.shown, c.picture), c.digits) << c.shown;
}

}  // namespace
}  // namespace update
