/*
 * Turns the records of one data file into CSV rows for a spreadsheet. export_csv opens a
 * RecordReader on the file, then an Exporter writes the heading row that ExportLayout builds from
 * the file's fields. It pulls the records one at a time and turns each sound one into a row, with
 * each field converted by value_of according to its content. Damaged records, records of no known
 * parameter type and records with field problems are reported on the error stream and skipped, and
 * the outcome says whether any were.
 */
#include "tools/csv_export.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tools/record_reader.h"

namespace shop_tools {
namespace {

namespace layout = update::layout;
using update::Content;
using update::FieldLayout;
using update::RecordLayout;

// ---------------------------------------------------------------- values

std::string_view without_trailing_blanks(std::string_view text) {
  // All blanks, or an empty text, give an empty view, because npos makes the kept length 0.
  const std::size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string_view without_leading_zeros(std::string_view digits) {
  // An all-zero or empty run of digits becomes "0", so "000" reads as 0 instead of an empty cell.
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : digits.substr(first);
}

// Digits whose last `decimals` stand after an implied point, written with
// the point: "0000699" with 2 is "6.99", "06500" with 5 is "0.06500".
std::string with_point(std::string_view digits, std::size_t decimals) {
  // Needs at least `decimals` digits. With exactly that many, the whole part is empty and written
  // as "0", which is what a fraction field gives, since there `decimals` is the field's whole
  // width.
  const std::string_view whole = digits.substr(0, digits.size() - decimals);
  return std::string(whole.empty() ? "0" : without_leading_zeros(whole)) + '.' +
         std::string(digits.substr(digits.size() - decimals));
}

// "+00150000" is "150000", "-00000500" is "-500".
std::string signed_number(std::string_view amount) {
  // The first byte is the sign and is dropped before the zeros are stripped. A negative zero such
  // as "-00000000" loses its sign and reads "0".
  const std::string_view magnitude = without_leading_zeros(amount.substr(1));
  return (amount[0] == '-' && magnitude != "0" ? "-" : "") + std::string(magnitude);
}

std::string utf8_text(std::string_view cp437) {
  std::string text;
  // Each byte is one code page 437 character, mapped to its code point and appended in UTF-8.
  for (const char byte : cp437)
    platform::append_utf8(text, platform::cp437_to_unicode(static_cast<std::uint8_t>(byte)));
  return text;
}

// A spreadsheet takes a cell that begins with one of these for a formula;
// behind an apostrophe it shows it as text.
std::string as_text_cell(std::string text) {
  // This set is the same one csv_import strips in without_formula_guard, so an exported text reads
  // back unchanged: "-5 off" goes out as "'-5 off".
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    text.insert(0, 1, '\'');
  return text;
}

// A field's value as the spreadsheet gets it. Fields of digits are codes,
// counts and dates (YYMMDD) alike, so they keep their leading zeros.
std::string value_of(const FieldLayout& field, std::string_view bytes) {
  // Numbers keep the form the file stores. A cents field "0000699" becomes "6.99", and a fraction
  // field gets its point before all its digits. digits_or_blanks is treated as text, so its
  // trailing blanks are trimmed.
  switch (field.content) {
    case Content::text:
    case Content::digits_or_blanks:
      return text_cell(bytes);
    case Content::digits:
      return std::string(bytes);
    case Content::cents:
      return with_point(bytes, 2);
    case Content::fraction:
      return with_point(bytes, bytes.size());
    case Content::signed_amount:
      return signed_number(bytes);
  }
  // Reached only for a content value not listed above, and the cell is then left empty.
  return {};
}

// ---------------------------------------------------------------- CSV

// Quoted when it holds a quote, a comma or a line ending; quotes doubled.
std::string csv_field(std::string_view value) {
  // Cells with no quote, comma or line ending go out bare. a,b becomes "a,b", and x"y becomes
  // "x""y".
  if (value.find_first_of("\",\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

// ---------------------------------------------------------------- files

// The columns of a file and the fields of each of its records. The parameter
// file's records have a layout per type; its columns are the fields of all
// of them, each record filling its own.
class ExportLayout {
 public:
  // Columns are deduplicated by name, so a field name shared by several parameter record types
  // gets one column that each record of those types fills.
  explicit ExportLayout(const RecordLayout& file) : file_(file) {
    if (is_parameter_file()) {
      for (const layout::ParameterRecordLayout& type : layout::kParameterRecords)
        for (const FieldLayout& field : type.fields) add_column(field.name);
    } else {
      for (const FieldLayout& field : file.fields) add_column(field.name);
    }
  }

  const RecordLayout& file() const { return file_; }
  std::size_t column_count() const { return columns_.size(); }

  // Returns column_count() when the name has no column, and add_column relies on this to spot a
  // new name.
  std::size_t column_of(std::string_view field_name) const {
    return static_cast<std::size_t>(std::find(columns_.begin(), columns_.end(), field_name) -
                                    columns_.begin());
  }

  std::vector<std::string> headings() const {
    std::vector<std::string> headings;
    for (const std::string_view name : columns_) headings.push_back(heading_of(name));
    return headings;
  }

  // nullopt for a parameter record of no known type.
  std::optional<std::span<const FieldLayout>> fields_of(std::string_view record) const {
    if (!is_parameter_file()) return file_.fields;
    // In the parameter file the record type is the record's first byte. Every other file has one
    // layout for all its records.
    if (const layout::ParameterRecordLayout* type = layout::parameter_record_layout(record[0]))
      return type->fields;
    return std::nullopt;
  }

 private:
  bool is_parameter_file() const { return file_.file == layout::kParameters.file; }
  void add_column(std::string_view name) {
    if (column_of(name) == columns_.size()) columns_.push_back(name);
  }

  // Held by reference, and columns_ holds views of the layouts' field names, so those layouts must
  // outlive this object.
  const RecordLayout& file_;
  std::vector<std::string_view> columns_;
};

class Exporter {
 public:
  Exporter(const RecordLayout& file, std::ostream& csv, std::ostream& errors)
      : layout_(file), csv_(csv), errors_(errors) {}

  // Writes the headings and every sound record; reports the damaged ones.
  void run(RecordReader& reader) {
    // The heading row is written even when the file has no records, so an empty file still gives a
    // one-row CSV.
    write(layout_.headings());
    for (;;) {
      const Record* record = reader.next();
      if (!record) break;
      export_record(*record);
    }
    // A record cut short by the end of the file, or the place a read failed.
    for (const FramingProblem& problem : reader.problems()) skip(problem.record, {problem.what});
    // Damaged records beyond those the tally names one by one are reported together in this single
    // line.
    if (tally_.unnamed() > 0)
      errors_ << "zkexport: " << layout_.file().file << ": " << tally_.unnamed()
              << " more damaged records skipped\n";
  }

  bool skipped_any() const { return skipped_; }

 private:
  void export_record(const Record& record) {
    // The checks run in order: framing damage, then the record type, then the field contents. The
    // first that finds a problem supplies the reasons given.
    if (!record.damage.empty()) return skip(record.number, record.damage);
    const auto fields = layout_.fields_of(record.bytes);
    if (!fields)
      return skip(record.number,
                  {"type " + printable(record.bytes.substr(0, 1)) + " is not a parameter record type"});
    if (const auto problems = field_problems(record.bytes, *fields); !problems.empty())
      return skip(record.number, problems);

    // Sized to every column, so a parameter record leaves the columns of other types as empty
    // cells and all rows keep the same cell count.
    std::vector<std::string> values(layout_.column_count());
    for (const FieldLayout& field : *fields)
      values[layout_.column_of(field.name)] = value_of(field, update::field_bytes(record.bytes, field));
    write(values);
  }

  void skip(std::size_t number, const std::vector<std::string>& why) {
    // skipped_ is set before the tally is asked, so even a skip the tally does not name turns the
    // outcome into damaged_skipped. Several reasons are joined with "; ".
    skipped_ = true;
    if (!tally_.names(number)) return;
    std::string reasons;
    for (const std::string& reason : why) reasons += (reasons.empty() ? "" : "; ") + reason;
    errors_ << "zkexport: " << layout_.file().file << " record " << number << " skipped: " << reasons << '\n';
  }

  void write(const std::vector<std::string>& values) { csv_ << csv_row(values); }

  ExportLayout layout_;
  std::ostream& csv_;
  std::ostream& errors_;
  DamageTally tally_;
  bool skipped_ = false;
};

// This order is what exportable_files() returns and the order exportable_named searches.
constexpr const RecordLayout* kExportable[] = {&layout::kVendor, &layout::kItem, &layout::kStaff,
                                               &layout::kAnalysis, &layout::kParameters};

bool is_byte_range(std::string_view field_name) {
  return field_name.starts_with("byte ") || field_name.starts_with("bytes ");
}

}  // namespace

std::string text_cell(std::string_view cp437) {
  // The apostrophe is added after trimming, so a text of blanks only becomes an empty cell with no
  // guard.
  return as_text_cell(std::string(without_trailing_blanks(utf8_text(cp437))));
}

std::string csv_row(const std::vector<std::string>& values) {
  std::string row;
  for (std::size_t i = 0; i < values.size(); ++i) row += (i == 0 ? "" : ",") + csv_field(values[i]);
  // Each row ends in CR LF, as RFC 4180 has it, on any platform.
  return row + "\r\n";
}

std::span<const RecordLayout* const> exportable_files() { return kExportable; }

const RecordLayout* exportable_named(std::string_view name) {
  std::string upper(name);
  // The name is upper-cased before comparing, so a name matches only a layout whose file name is
  // the upper-case form of it.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const RecordLayout* file : kExportable)
    if (file->file == upper) return file;
  return nullptr;
}

std::string heading_of(std::string_view field_name) {
  // clang-format off
  static constexpr std::pair<std::string_view, std::string_view> kPlainer[] = {
      {"cat", "category"},
      {"grp", "group"},
      {"below minimum", "below minimum (1 = yes)"},
      {"consignment", "consignment (Y or N)"},
      {"type", "record type"},
      {"sales tax", "sales tax rate"},
      {"beginning date", "quarter begins (YYMMDD)"},
      {"ending date", "quarter ends (YYMMDD)"},
      {"year", "year (YY)"},
  };
  // clang-format on
  for (const auto& [name, heading] : kPlainer)
    if (field_name == name) return std::string(heading);
  // Field names that only mark a byte range are headed "unused, …" so the owner sees they carry no
  // data, and any other name not in kPlainer is its own heading. csv_import matches headings
  // through this same function, so the mapping must stay one to one.
  return is_byte_range(field_name) ? "unused, " + std::string(field_name) : std::string(field_name);
}

bool open_for_export(RecordReader& reader, const std::string& path, std::ostream& errors) {
  if (reader.open(path)) return true;
  errors << "zkexport: cannot read " << path << ": " << reader.failure() << '\n';
  return false;
}

ExportOutcome export_records(RecordReader& reader, std::ostream& csv, std::ostream& errors) {
  Exporter exporter(reader.layout(), csv, errors);
  exporter.run(reader);
  // Any skip, whether named or only counted, reports damaged_skipped.
  return exporter.skipped_any() ? ExportOutcome::damaged_skipped : ExportOutcome::all_written;
}

ExportOutcome export_csv(const std::string& path, const RecordLayout& layout, std::ostream& csv,
                         std::ostream& errors) {
  RecordReader reader(layout);
  if (!open_for_export(reader, path, errors)) return ExportOutcome::not_read;
  return export_records(reader, csv, errors);
}

}  // namespace shop_tools
