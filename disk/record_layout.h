// The record layouts of the shop's data files: for each file its
// organisation, its record length, and each field's name, byte offset (from
// 0), width and content. The update program, zkshop and zkcheck all take
// record lengths and field places from here.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>

namespace update {

enum class Organisation { relative, record_sequential, line_sequential };

// What a field holds on disk.
enum class Content {
  text,              // any characters, blank-padded on the right
  digits,            // decimal digits, zero-filled on the left
  digits_or_blanks,  // digits as another program may leave them: a blank counts as 0
  cents,             // digits of money, the point implied before the last two
  fraction,          // digits of a rate, the point implied before the first
  signed_amount,     // a sign character, then digits
};

struct FieldLayout {
  std::string_view name;
  std::size_t offset;
  std::size_t width;
  Content content;

  constexpr std::size_t end() const { return offset + width; }
};

struct RecordLayout {
  std::string_view file;
  Organisation organisation;
  std::size_t length;
  std::span<const FieldLayout> fields;

  constexpr const FieldLayout& field(std::string_view name) const {
    for (const FieldLayout& f : fields) {
      if (f.name == name) return f;
    }
    throw std::invalid_argument("no such field in the record layout");
  }
};

// The bytes of `field` in `record`.
constexpr std::string_view field_bytes(std::string_view record, const FieldLayout& field) {
  return record.substr(field.offset, field.width);
}

namespace layout {

// One field a line, as a record table has it.
// clang-format off

// ------------------------------------------------------------------ vendors

inline constexpr FieldLayout kVendorFields[] = {
    {"vendor code", 0, 8, Content::digits},
    {"name", 8, 20, Content::text},
    {"address", 28, 30, Content::text},
    {"city", 58, 15, Content::text},
    {"state", 73, 2, Content::text},
    {"zip code", 75, 9, Content::digits_or_blanks},
    {"telephone", 84, 10, Content::digits},
    {"bytes 94-99", 94, 6, Content::text},
};
inline constexpr RecordLayout kVendor{"VEND.DAT", Organisation::relative, 100, kVendorFields};

inline constexpr FieldLayout kVendorKeyFields[] = {
    {"vendor code", 0, 8, Content::digits},
    {"record number", 8, 6, Content::digits},
};
inline constexpr RecordLayout kVendorKey{"VENKEY.DAT", Organisation::relative, 14, kVendorKeyFields};

// The range of key records in use: from the first key record number to one
// less than the next key record number.
inline constexpr FieldLayout kControlFields[] = {
    {"first key record number", 0, 6, Content::digits},
    {"next key record number", 6, 6, Content::digits},
};
inline constexpr RecordLayout kVendorControl{"VCTRL.DAT", Organisation::line_sequential, 12, kControlFields};

// ---------------------------------------------------------------- inventory

inline constexpr FieldLayout kItemFields[] = {
    {"cat", 0, 4, Content::digits},
    {"grp", 4, 4, Content::digits},
    {"element", 8, 8, Content::digits},
    {"vendor code", 16, 8, Content::digits},
    {"stock limit", 24, 4, Content::digits},
    {"on hand", 28, 4, Content::digits},
    {"min limit", 32, 4, Content::digits},
    {"below minimum", 36, 1, Content::digits},
    {"unit cost", 37, 7, Content::cents},
    {"retail price", 44, 7, Content::cents},
    {"description", 51, 16, Content::text},
    {"sold to date", 67, 4, Content::digits},
    {"sold this year", 71, 4, Content::digits},
    {"unit of measure", 75, 1, Content::digits},
    {"byte 76", 76, 1, Content::digits},
    {"consignment", 77, 1, Content::text},
    {"bytes 78-118", 78, 41, Content::text},
};
inline constexpr RecordLayout kItem{"INVEN.DAT", Organisation::relative, 119, kItemFields};

inline constexpr FieldLayout kItemKeyFields[] = {
    {"item number", 0, 16, Content::digits},
    {"record number", 16, 6, Content::digits},
};
inline constexpr RecordLayout kItemKey{"INVKEY.DAT", Organisation::relative, 22, kItemKeyFields};

inline constexpr RecordLayout kItemControl{"ICTRL.DAT", Organisation::line_sequential, 12, kControlFields};

// -------------------------------------------------------------------- staff

inline constexpr FieldLayout kStaffFields[] = {
    {"personal id", 0, 3, Content::digits},
    {"first name", 3, 12, Content::text},
    {"last name", 15, 15, Content::text},
    {"amount 1", 30, 9, Content::signed_amount},
    {"amount 2", 39, 9, Content::signed_amount},
    {"amount 3", 48, 9, Content::signed_amount},
    {"amount 4", 57, 9, Content::signed_amount},
    {"amount 5", 66, 9, Content::signed_amount},
    {"amount 6", 75, 9, Content::signed_amount},
    {"amount 7", 84, 9, Content::signed_amount},
    {"amount 8", 93, 9, Content::signed_amount},
    {"amount 9", 102, 9, Content::signed_amount},
    {"amount 10", 111, 9, Content::signed_amount},
    {"amount 11", 120, 9, Content::signed_amount},
    {"amount 12", 129, 9, Content::signed_amount},
    {"bytes 138-139", 138, 2, Content::text},
};
inline constexpr RecordLayout kStaff{"STAFF.DAT", Organisation::record_sequential, 140, kStaffFields};

// --------------------------------------------------------------- parameters

// POSPAR.DAT holds seven records of 80 characters, each typed by its first
// character; each type has a layout of its own, and `kept` bytes of it are
// carried (the rest is written as blanks).
inline constexpr std::size_t kParameterLength = 80;

inline constexpr FieldLayout kShopParameterFields[] = {
    {"type", 0, 1, Content::text},
    {"sales tax", 1, 5, Content::fraction},
    {"receipt copies", 6, 1, Content::digits},
    {"cash drawer port", 7, 4, Content::text},
    {"bytes 11-32", 11, 22, Content::text},
};
inline constexpr FieldLayout kQuarterFields[] = {
    {"type", 0, 1, Content::text},
    {"bytes 1-8", 1, 8, Content::digits},
    {"bytes 9-16", 9, 8, Content::digits},
    {"beginning date", 17, 6, Content::digits},
    {"ending date", 23, 6, Content::digits},
};
inline constexpr FieldLayout kCompanyNameFields[] = {
    {"type", 0, 1, Content::text},
    {"company name", 1, 39, Content::text},
    {"company address", 40, 39, Content::text},
    {"byte 79", 79, 1, Content::text},
};
inline constexpr FieldLayout kCompanyCityFields[] = {
    {"type", 0, 1, Content::text},
    {"company city", 1, 40, Content::text},
    {"company telephone", 41, 14, Content::text},
    {"bytes 55-79", 55, 25, Content::text},
};

inline constexpr RecordLayout kParameters{"POSPAR.DAT", Organisation::line_sequential, kParameterLength, {}};

struct ParameterRecordLayout {
  char type;
  std::size_t kept;  // leading bytes read and written; the rest is written blank
  std::span<const FieldLayout> fields;
};
inline constexpr ParameterRecordLayout kParameterRecords[] = {
    {'1', 33, kShopParameterFields}, {'2', 29, kQuarterFields},      {'3', 29, kQuarterFields},
    {'4', 29, kQuarterFields},       {'5', 29, kQuarterFields},      {'6', 80, kCompanyNameFields},
    {'7', 80, kCompanyCityFields},
};

// The layout of the parameter record of `type`, or none for a type the file
// does not have.
constexpr const ParameterRecordLayout* parameter_record_layout(char type) {
  for (const ParameterRecordLayout& record : kParameterRecords) {
    if (record.type == type) return &record;
  }
  return nullptr;
}

// ----------------------------------------------------------------- analysis

inline constexpr FieldLayout kAnalysisFields[] = {
    {"bytes 0-1", 0, 2, Content::digits},
    {"year", 2, 2, Content::digits},
    {"beginning of year value", 4, 9, Content::digits},
    {"bytes 13-21", 13, 9, Content::digits},
    {"bytes 22-30", 22, 9, Content::digits},
    {"bytes 31-33", 31, 3, Content::digits},
    {"bytes 34-37", 34, 4, Content::digits},
    {"bytes 38-79", 38, 42, Content::text},
};
inline constexpr RecordLayout kAnalysis{"ANALS.DAT", Organisation::line_sequential, 80, kAnalysisFields};

// clang-format on

// The fields of every layout follow one another without gap or overlap up to
// the bytes they describe.
constexpr bool fields_tile(std::span<const FieldLayout> fields, std::size_t length) {
  std::size_t next = 0;
  for (const FieldLayout& f : fields) {
    if (f.offset != next || f.width == 0) return false;
    next = f.end();
  }
  return next == length;
}
static_assert(fields_tile(kVendor.fields, kVendor.length));
static_assert(fields_tile(kVendorKey.fields, kVendorKey.length));
static_assert(fields_tile(kVendorControl.fields, kVendorControl.length));
static_assert(fields_tile(kItem.fields, kItem.length));
static_assert(fields_tile(kItemKey.fields, kItemKey.length));
static_assert(fields_tile(kStaff.fields, kStaff.length));
static_assert(fields_tile(kAnalysis.fields, kAnalysis.length));
static_assert([] {
  for (const ParameterRecordLayout& p : kParameterRecords) {
    if (!fields_tile(p.fields, p.kept) || p.kept > kParameterLength) return false;
  }
  return true;
}());

}  // namespace layout
}  // namespace update
