/*
 * Builds the inventory update on top of KeyedUpdate: the request box where the operator types an
 * item number, the update form that shows the found record, and the not-on-file box. KeyedUpdate
 * calls search_key for the key, and show_not_on_file when the key search fails. It then calls
 * fill_update_form and store_update_form around the rewrite of the item record, and reset_request
 * once the rewrite succeeds. The item number on the update form is only shown and is copied from
 * the request box. kBindings carries every other field between form and record in both directions.
 */
#include "update/inventory_update.h"

#include <string>

#include "update/digits.h"
#include "update/keyed_update.h"
#include "update/messages.h"
#include "update/record_binding.h"

namespace update {
namespace {

constexpr Look kHot = Look::highlighted;
// Picture of both money fields: four whole digits and two decimals. spills(Spill::left) widens it
// by a fifth whole digit in the bracket cell.
constexpr std::string_view kMoney = "9999.99";

// clang-format off
Form make_request_box() {
  Form box;
  // The return field is added before cat and hands a typed digit on to it, so the operator can
  // start the item number at once instead of answering the return question first.
  box.double_box(8, 17, 19, 64)
      .text(10, 22, "INVENTORY Update Request")
      .text(14, 33, "Inventory Number")
      .text(15, 26, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2"
                    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF")
      .text(16, 26, "\xB3 Cat   \xB3  Grp   \xB3  Element  \xB3")
      .text(17, 26, "\xB3[    ] \xB3 [    ] \xB3 [        ]\xB3")
      .return_field(12, 22, Form::ReturnTo::menu).hands_digits_on()
      .field("cat", 17, 28, 4, FieldKind::character)
      .field("grp", 17, 37, 4, FieldKind::character)
      .field("element", 17, 46, 8, FieldKind::character);
  return box;
}
// clang-format on

// Brackets around each field of a line: "[" right before, "]" right after.
void bracket(Form& form, int line, std::initializer_list<std::pair<int, int>> fields) {
  // Each pair is (column, width). For {6, 4} the "[" goes at column 5 and the "]" at column 10,
  // just outside the field's four cells.
  for (const auto& [column, width] : fields) form.text(line, column - 1, "[").text(line, column + width, "]");
}

// clang-format off
Form make_update_form() {
  Form form;
  form.text(2, 25, "INVENTORY FILE UPDATE SCREEN")
      .text(6, 10, "Item   Number       Vendor           Item           Unit    Retail")
      .text(7, 5, "\xDA\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF"
                  "  Code         Description       Cost     Price")
      .text(8, 5, "\xB3" "Cat  \xB3 Grp  \xB3 Element \xB3")
      .text(9, 5, "\xB3     \xB3      \xB3         \xB3")
      .text(12, 11, "Stock   On     Min     Sold     Sold   Unit of        Consignment")
      .text(13, 11, "Limit  Hand   Limit     to      This   Measure           Item?")
      .text(14, 34, "Date     Year").text(14, 67, "Y", kHot).text(14, 69, "or").text(14, 72, "N", kHot)
      .text(15, 56, "1 = Each")
      .text(16, 56, "2 = Pair")
      .text(17, 56, "3 = Set");
  // The brackets are fixed texts and are drawn before the fields. Description (column 42, width
  // 15) spills right into its "]" at 57. Unit cost (column 60) spills left into its "[" at 59.
  // Each of those cells shows the bracket until the value uses it.
  bracket(form, 10, {{6, 4}, {13, 4}, {20, 8}, {31, 8}, {42, 15}, {60, 7}, {70, 7}});
  bracket(form, 16, {{11, 4}, {18, 4}, {25, 4}, {34, 4}, {43, 4}, {52, 1}, {69, 1}});
  // The item number is added as shown fields, so the cursor passes over it and it cannot be
  // changed here.
  form.return_field(4, 4, Form::ReturnTo::main_menu)
      .shown_field("cat", 10, 6, 4)
      .shown_field("grp", 10, 13, 4)
      .shown_field("element", 10, 20, 8)
      .field("vendor code", 10, 31, 8, FieldKind::character)
      .field("description", 10, 42, 15, FieldKind::text).spills(Spill::right)
      .edited_field("unit cost", 10, 60, kMoney).spills(Spill::left)
      .edited_field("retail price", 10, 70, kMoney).spills(Spill::left)
      .field("stock limit", 16, 11, 4, FieldKind::numeric)
      .field("on hand", 16, 18, 4, FieldKind::numeric)
      .field("min limit", 16, 25, 4, FieldKind::numeric)
      .field("sold to date", 16, 34, 4, FieldKind::numeric)
      .field("sold this year", 16, 43, 4, FieldKind::numeric)
      .field("unit of measure", 16, 52, 1, FieldKind::numeric)
      .field("consignment", 16, 69, 1, FieldKind::text);
  return form;
}
// clang-format on

// clang-format off
Form make_not_on_file_box() {
  Form box;
  // The two dashes separate the shown parts: cat fills 30 to 33, a dash at 34, grp 35 to 38, a
  // dash at 39, element 40 to 47. The pause at 49 follows " to continue.", which ends at column
  // 48.
  box.double_box(6, 18, 18, 63)
      .text(8, 34, "-")
      .text(8, 39, "-")
      .text(10, 25, "Requested Inventory Item Number")
      .text(11, 32, "is not on file.")
      .text(13, 27, "Check your entry and resubmit.")
      .hot_text(16, 25, "Press ", "ENTER", " to continue.")
      .shown_field("cat", 8, 30, 4)
      .shown_field("grp", 8, 35, 4)
      .shown_field("element", 8, 40, 8)
      .pause_at(16, 49);
  return box;
}
// clang-format on

// Cat, Grp and Element are only shown and never stored: the record keeps its
// number, so its key record still matches. The description's sixteenth
// character and the prices' fifth whole digit spill over the brackets.
constexpr FieldBinding kBindings[] = {
    {.form_field = "vendor code", .record_field = "vendor code", .conversion = Conversion::to_digits},
    {.form_field = "description", .record_field = "description"},
    {.form_field = "unit cost", .record_field = "unit cost"},
    {.form_field = "retail price", .record_field = "retail price"},
    {.form_field = "stock limit", .record_field = "stock limit"},
    {.form_field = "on hand", .record_field = "on hand"},
    {.form_field = "min limit", .record_field = "min limit"},
    {.form_field = "sold to date", .record_field = "sold to date"},
    {.form_field = "sold this year", .record_field = "sold this year"},
    {.form_field = "unit of measure", .record_field = "unit of measure"},
    {.form_field = "consignment", .record_field = "consignment"},
};

// The item number, the key of the item key file: the first three fields of
// the item record.
constexpr std::string_view kItemNumberParts[] = {"cat", "grp", "element"};

// Supplies the inventory-specific pieces of the shared keyed flow; KeyedUpdate drives the order of
// calls.
class InventoryUpdate final : public KeyedUpdate {
 public:
  // Wires in the inventory master file, its key file and bounds, and the fatal error lines for a
  // failed read and a failed rewrite.
  explicit InventoryUpdate(WorkingValues& values)
      : KeyedUpdate(values,
                    {values.files.inven, values.files.invkey, values.inventory_bounds, fatal::inventory_read,
                     fatal::inventory_rewrite},
                    make_request_box(), make_update_form()) {}

 private:
  // Character fields hold typed characters, so each part is turned into digits here and appended
  // in the order cat, grp, element.
  std::string search_key() const override {
    std::string key;
    for (std::string_view part : kItemNumberParts) key += text_to_digits(request_box().slot(part));
    return key;
  }

  // The key is the first three fields of the item record, so each part's record offset and width
  // also cut that part out of the key.
  void show_not_on_file(std::string_view key) override {
    for (std::string_view part : kItemNumberParts) {
      not_on_file_.set_slot(part, field_bytes(key, layout::kItem.field(part)));
    }
    show_message_box(not_on_file_);
  }

  // The form shows the item number as typed in the request box.
  void fill_update_form(std::string_view record) override {
    Form& form = update_form();
    for (std::string_view part : kItemNumberParts) form.set_slot(part, request_box().slot(part));
    fill_form(form, layout::kItem, record, kBindings);
    // The consignment slot is one character wide. A blank or '0' from the record is shown as 'N',
    // so the operator sees an answer to the Y/N question.
    const char consignment = form.slot("consignment")[0];
    if (consignment == ' ' || consignment == '0') form.set_slot("consignment", "N");
  }

  // On Hand not above Min Limit, the two compared as text, marks the item
  // below its minimum.
  void store_update_form(std::string& record) const override {
    // The comparison is text against text. For equal-width digit fields it matches the numeric
    // order: on hand "0012" with min limit "0012" sets '1', and "0013" sets '0'.
    store_form(update_form(), layout::kItem, record, kBindings);
    const std::string_view on_hand = field_bytes(record, layout::kItem.field("on hand"));
    const std::string_view min_limit = field_bytes(record, layout::kItem.field("min limit"));
    record[layout::kItem.field("below minimum").offset] = on_hand <= min_limit ? '1' : '0';
  }

  void reset_request() override {
    // Only the number parts are blanked; KeyedUpdate resets the return flag itself after this
    // call.
    for (std::string_view part : kItemNumberParts) request_box().set_slot(part, "");
  }

  // Built once for the function; show_not_on_file overwrites its three slots before each showing.
  Form not_on_file_ = make_not_on_file_box();
};

}  // namespace

std::unique_ptr<UpdateFunction> make_inventory_update(WorkingValues& values) {
  return std::make_unique<InventoryUpdate>(values);
}

}  // namespace update
