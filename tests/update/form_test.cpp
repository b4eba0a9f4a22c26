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

std::string times(int count, const std::string& key) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += key;
  return keys;
}

// One field of each kind, and a zero-suppressed one last:
//   0 text "ABCD"       line 3, column 10
//   1 numeric "123"     line 3, column 20
//   2 "9999.99" 0012.50 line 5, column 10 (the point at column 14)
//   3 character "12"    line 5, column 30
//   4 "ZZZ9" " 345"     line 7, column 10
Form make_sample_form() {
  Form form;
  form.text(1, 1, "Sample")
      .field("text", 3, 10, 4, FieldKind::text)
      .field("numeric", 3, 20, 3, FieldKind::numeric)
      .edited_field("money", 5, 10, "9999.99")
      .field("character", 5, 30, 2, FieldKind::character)
      .edited_field("suppressed", 7, 10, "ZZZ9");
  form.set_slot("text", "ABCD");
  form.set_slot("numeric", "123");
  form.set_value("money", "0001250");
  form.set_slot("character", "12");
  form.set_value("suppressed", "0345");
  return form;
}

std::vector<std::string> slots_of(const Form& form) {
  std::vector<std::string> slots;
  for (const EntryField& field : form.fields()) slots.push_back(form.slot(field.name));
  return slots;
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::install_backend(hb); }

  // Shows the form on a cleared screen and accepts it with `keys`.
  void show_and_accept(Form& form, const std::string& keys) {
    clear_screen();
    form.show();
    hb.type(keys);
    form.accept();
  }

  platform::HeadlessBackend hb;
};

struct EntryCase {
  const char* name;
  std::string keys;
  std::vector<std::string> slots;
  int bells;
};

const std::vector<std::string> kUnchanged = {"ABCD", "123", "0012.50", "12", " 345"};

std::vector<std::string> with(std::size_t field, const std::string& slot) {
  std::vector<std::string> slots = kUnchanged;
  slots[field] = slot;
  return slots;
}

std::vector<EntryCase> entry_cases() {
  return {
      {"EnterAloneChangesNothing", kEnter, kUnchanged, 0},
      {"TypingRunsOnIntoTheNextField", "wxyz98" + kEnter, {"wxyz", "983", "0012.50", "12", " 345"}, 0},
      {"TextFieldTakesAnyByteFromBlankTo0xFE", "\xFE\x80 " + kEnter, with(0, "\xFE\x80 D"), 0},
      {"TextFieldRefusesControlsDelAnd0xFF", "\x01\x7F\xFF" + kEsc + kEnter, kUnchanged, 4},
      {"NumericFieldRefusesLettersAndBlank", kTab + "x- " + kEnter, kUnchanged, 3},
      {"OtherExtendedKeysAreRefused",
       extended_key(scan::kF1) + extended_key(scan::kPgUp) + extended_key(scan::kIns) +
           extended_key(scan::kF12) + kEnter,
       kUnchanged, 4},
      {"EditedFieldSkipsTheDecimalPoint",
       times(2, kTab) + "1234567" + kEnter,
       {"ABCD", "123", "1234.56", "72", " 345"},
       0},
      {"EditedNinePositionRefusesBlank", times(2, kTab) + " " + kEnter, kUnchanged, 1},
      {"ZeroSuppressedPositionTakesBlankNotTheLast", kShiftTab + "1 2 " + kEnter, with(4, "1 25"), 1},
      {"CharacterFieldTakesDigitsAndBlank", times(3, kTab) + "a 9" + kEnter, with(3, " 9"), 1},
      {"TabAfterTheLastFieldWrapsToTheFirst", times(5, kTab) + "Q" + kEnter, with(0, "QBCD"), 0},
      {"ShiftTabBeforeTheFirstWrapsToTheLast", kShiftTab + "9" + kEnter, with(4, "9345"), 0},
      {"DownAndUpMoveLikeTabAndShiftTab", kDown + kDown + kUp + "5" + kEnter, with(1, "523"), 0},
      {"UpFromTheFirstFieldWrapsToTheLast", kUp + "8" + kEnter, with(4, "8345"), 0},
      {"TabFromMidFieldGoesToTheNextFieldStart",
       "x" + kTab + "7" + kEnter,
       {"xBCD", "723", "0012.50", "12", " 345"},
       0},
      {"LeftStopsAtTheVeryFirstPosition", kLeft + "Q" + kEnter, with(0, "QBCD"), 0},
      {"RightCrossesIntoTheNextField", times(4, kRight) + "7" + kEnter, with(1, "723"), 0},
      {"LeftCrossesIntoThePreviousFieldEnd", kTab + kLeft + "Q" + kEnter, with(0, "ABCQ"), 0},
      {"RightCrossesThePointOfAPicture", times(2, kTab) + times(4, kRight) + "9" + kEnter, with(2, "0012.90"),
       0},
      {"RightStopsAtTheVeryLastPosition", kShiftTab + times(10, kRight) + "7" + kEnter, with(4, " 347"), 0},
      {"TypingAtTheVeryLastPositionStaysThere", kShiftTab + kEnd + "78" + kEnter, with(4, " 348"), 0},
      {"HomeAndEndStayInTheField", kTab + kEnd + "7" + kLeft + kHome + "5" + kEnter, with(1, "527"), 0},
      {"EndOfAPictureIsItsLastDigit", times(2, kTab) + kEnd + "9" + kEnter, with(2, "0012.59"), 0},
      {"HomeOfAPictureIsItsFirstDigit", times(2, kTab) + times(5, kRight) + kHome + "7" + kEnter,
       with(2, "7012.50"), 0},
      {"BackspaceBlanksThePositionBefore", "xy" + kBackspace + kEnter, with(0, "x CD"), 0},
      {"BackspaceAtAFieldStartBlanksThePreviousFieldEnd", kTab + kBackspace + kEnter, with(0, "ABC "), 0},
      {"BackspaceAtTheVeryFirstPositionBlanksIt", kBackspace + kEnter, with(0, " BCD"), 0},
      {"BackspaceInANumericFieldLeavesZero", kTab + times(2, kRight) + kBackspace + kEnter, with(1, "103"),
       0},
      {"BackspaceInAZeroSuppressedPictureLeavesZero", kShiftTab + times(2, kRight) + kBackspace + kEnter,
       with(4, " 045"), 0},
      {"BackspaceCrossesThePointAndLeavesZero", times(2, kTab) + times(4, kRight) + kBackspace + kEnter,
       with(2, "0010.50"), 0},
      {"BackspaceInACharacterFieldLeavesBlank", times(3, kTab) + kRight + kBackspace + kEnter, with(3, " 2"),
       0},
      {"DeleteShiftsTheRestOfTheTextLeft", kRight + kDelete + kEnter, with(0, "ACD "), 0},
      {"DeleteInANumericFieldEndsWithZero", kTab + kDelete + kEnter, with(1, "230"), 0},
      {"DeleteInAPictureLeavesZeroAndShiftsNothing", times(2, kTab) + times(2, kRight) + kDelete + kEnter,
       with(2, "0002.50"), 0},
      {"DeleteInAPictureBeforeThePointKeepsTheCents", times(2, kTab) + kEnd + kLeft + kDelete + kEnter,
       with(2, "0012.00"), 0},
      {"DeleteInAZeroSuppressedPictureLeavesZero", kShiftTab + kRight + kDelete + kEnter, with(4, " 045"), 0},
      {"DeleteAtTheLastPositionOnlyErasesIt", kTab + kEnd + kDelete + kEnter, with(1, "120"), 0},
      {"DeleteStaysInsideTheField", times(3, kRight) + kDelete + kEnter, with(0, "ABC "), 0},
      {"EnterEndsFromTheMiddleOfAField", "x" + kEnter, with(0, "xBCD"), 0},
  };
}

class FieldEntryTest : public FormTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(FieldEntryTest, KeysLeaveTheseSlots) {
  Form form = make_sample_form();
  show_and_accept(form, GetParam().keys);
  EXPECT_EQ(slots_of(form), GetParam().slots);
  EXPECT_EQ(hb.bells(), GetParam().bells);
  EXPECT_EQ(hb.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, FieldEntryTest, ::testing::ValuesIn(entry_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, EnterEndsTheAcceptAndLeavesLaterKeysUnread) {
  Form form = make_sample_form();
  show_and_accept(form, "x" + kEnter + "yz");
  EXPECT_EQ(form.slot("text"), "xBCD");
  EXPECT_EQ(hb.keys_left(), 2u);
}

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
  platform::bios_show_cursor(false);
  EXPECT_THROW(show_and_accept(form, GetParam().keys), platform::ScriptExhausted);
  EXPECT_TRUE(hb.presented_cursor_visible());
  EXPECT_EQ(hb.presented_cursor_row() + 1, GetParam().line);
  EXPECT_EQ(hb.presented_cursor_col() + 1, GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(Positions, CursorTest,
                         ::testing::Values(CursorCase{"StartsOnTheFirstField", "", 3, 10},
                                           CursorCase{"MovesOnAfterATypedCharacter", "x", 3, 11},
                                           CursorCase{"PassesToTheNextFieldWhenOneIsFull", "wxyz", 3, 20},
                                           CursorCase{"JumpsOverThePoint", times(2, kTab) + "1234", 5, 15},
                                           CursorCase{"StaysOnTheLastPositionOfTheLastField",
                                                      kShiftTab + "12345", 7, 13},
                                           CursorCase{"RefusedKeyDoesNotMoveIt", kTab + "x", 3, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, TypedCharacterShowsAtOnceInTheNormalAttribute) {
  Form form = make_sample_form();
  EXPECT_THROW(show_and_accept(form, times(2, kTab) + "98"), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(4, 9, 7), "9812.50");
  EXPECT_EQ(hb.attr_at(4, 10), normal_attr());
}

TEST_F(FormTest, DeleteRedrawsTheWholeField) {
  Form form = make_sample_form();
  EXPECT_THROW(show_and_accept(form, kRight + kDelete), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(2, 9, 4), "ACD ");
}

// A numeric field filled from a record that holds blanks: Delete must not
// move a blank into a position that holds digits.
TEST_F(FormTest, DeleteTurnsABlankReachingADigitPositionIntoZero) {
  Form form;
  form.field("n", 1, 1, 3, FieldKind::numeric);
  form.set_slot("n", "1 3");
  show_and_accept(form, kDelete + kEnter);
  EXPECT_EQ(form.slot("n"), "030");
}

TEST_F(FormTest, FormWithoutFieldsWaitsForEnterAndRefusesTheRest) {
  Form form;
  form.text(1, 1, "Only a text");
  show_and_accept(form, "x" + kEnter);
  EXPECT_EQ(hb.bells(), 1);
  EXPECT_EQ(hb.keys_left(), 0u);
}

// A screen filled with a marker shows which cells a form writes.
void fill_screen_with(char ch, std::uint8_t attr) {
  std::fill_n(platform::displayed_cells(), platform::kScreenCells,
              platform::make_cell(static_cast<std::uint8_t>(ch), attr));
}

TEST_F(FormTest, ShowDrawsTextsInTheirAttributesAndFieldsExactly) {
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
  EXPECT_EQ(hb.presented_cursor_col(), 35);

  Form form;
  form.field("a", 3, 1, 2, FieldKind::text)
      .shown_field("shown", 3, 5, 2)
      .field("b", 3, 9, 2, FieldKind::text);
  form.set_slot("shown", "SS");
  show_and_accept(form, "abcd" + kShiftTab + "e" + kEnter);
  EXPECT_EQ(form.slot("a"), "eb");
  EXPECT_EQ(form.slot("shown"), "SS");
  EXPECT_EQ(form.slot("b"), "cd");
}

TEST_F(FormTest, LaterTextsDrawOverEarlierOnesAndFieldsOverTexts) {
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

TEST_F(FormTest, SlotsKeepWhatWasTypedForTheNextShowing) {
  Form form = make_sample_form();
  show_and_accept(form, "zz" + kEnter);
  EXPECT_THROW(show_and_accept(form, ""), platform::ScriptExhausted);
  EXPECT_EQ(hb.text_at(2, 9, 4), "zzCD");
}

TEST_F(FormTest, TwoFormsInARowLeaveNothingOfTheFirst) {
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

TEST_F(FormTest, SetSlotPadsWithBlanksOrCutsToTheFieldWidth) {
  Form form;
  form.field("f", 1, 1, 4, FieldKind::text);
  form.set_slot("f", "AB");
  EXPECT_EQ(form.slot("f"), "AB  ");
  form.set_slot("f", "ABCDEFG");
  EXPECT_EQ(form.slot("f"), "ABCD");
}

TEST_F(FormTest, NewSlotsAreBlankOrTheZeroPicture) {
  Form form;
  form.field("n", 1, 1, 3, FieldKind::numeric)
      .edited_field("money", 2, 1, "9999.99")
      .edited_field("code", 3, 1, "ZZZZZZZ9");
  EXPECT_EQ(form.slot("n"), "   ");
  EXPECT_EQ(form.slot("money"), "0000.00");
  EXPECT_EQ(form.slot("code"), "       0");
}

TEST(FormBuildTest, FieldsThatDoNotFitOnTheScreenAreRefused) {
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
