// zkexport: writes the records of one of the shop's data files to standard
// output as CSV (RFC 4180), for a spreadsheet. It only reads the file.
//
//   zkexport FILE
//
// FILE is a path to VEND.DAT, INVEN.DAT, STAFF.DAT, ANALS.DAT or POSPAR.DAT;
// its name says which. The first row holds the field names of the record
// layout. Text loses its trailing blanks and goes from code page 437 to
// UTF-8; money and the tax rate get their decimal point; empty slots are
// skipped. A damaged record is reported on standard error and skipped.
// Exit status 0 when every record was written, 1 when a damaged record was
// skipped, 2 when the file could not be exported at all.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "record_layout.h"
#include "tools/record_reader.h"

namespace {

namespace layout = update::layout;
using update::Content;
using update::FieldLayout;
using update::RecordLayout;

// ---------------------------------------------------------------- values

std::string_view without_trailing_blanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string_view without_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : digits.substr(first);
}

// Digits whose last `decimals` stand after an implied point, written with
// the point: "0000699" with 2 is "6.99", "06500" with 5 is "0.06500".
std::string with_point(std::string_view digits, std::size_t decimals) {
  const std::string_view whole = digits.substr(0, digits.size() - decimals);
  return std::string(whole.empty() ? "0" : without_leading_zeros(whole)) + '.' +
         std::string(digits.substr(digits.size() - decimals));
}

// "+00150000" is "150000", "-00000500" is "-500".
std::string signed_number(std::string_view amount) {
  const std::string_view magnitude = without_leading_zeros(amount.substr(1));
  return (amount[0] == '-' && magnitude != "0" ? "-" : "") + std::string(magnitude);
}

std::string utf8_text(std::string_view cp437) {
  std::string text;
  for (const char byte : cp437)
    platform::append_utf8(text, platform::cp437_to_unicode(static_cast<std::uint8_t>(byte)));
  return text;
}

// A field's value as the spreadsheet gets it. Fields of digits are codes,
// counts and dates (YYMMDD) alike, so they keep their leading zeros.
std::string value_of(const FieldLayout& field, std::string_view bytes) {
  switch (field.content) {
    case Content::text:
    case Content::digits_or_blanks:
      return std::string(without_trailing_blanks(utf8_text(bytes)));
    case Content::digits:
      return std::string(bytes);
    case Content::cents:
      return with_point(bytes, 2);
    case Content::fraction:
      return with_point(bytes, bytes.size());
    case Content::signed_amount:
      return signed_number(bytes);
  }
  return {};
}

// ---------------------------------------------------------------- CSV

// Quoted when it holds a quote, a comma or a line ending; quotes doubled.
std::string csv_field(std::string_view value) {
  if (value.find_first_of("\",\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

std::string csv_row(const std::vector<std::string>& values) {
  std::string row;
  for (std::size_t i = 0; i < values.size(); ++i) row += (i == 0 ? "" : ",") + csv_field(values[i]);
  return row + "\r\n";
}

// ---------------------------------------------------------------- files

// The columns of a file and the fields of each of its records. The parameter
// file's records have a layout per type; its columns are the fields of all
// of them, each record filling its own.
class ExportLayout {
 public:
  explicit ExportLayout(const RecordLayout& file) : file_(file) {
    if (is_parameter_file()) {
      for (const layout::ParameterRecordLayout& type : layout::kParameterRecords)
        for (const FieldLayout& field : type.fields) add_column(field.name);
    } else {
      for (const FieldLayout& field : file.fields) add_column(field.name);
    }
  }

  const RecordLayout& file() const { return file_; }
  const std::vector<std::string_view>& columns() const { return columns_; }

  // nullopt for a parameter record of no known type.
  std::optional<std::span<const FieldLayout>> fields_of(std::string_view record) const {
    if (!is_parameter_file()) return file_.fields;
    if (const layout::ParameterRecordLayout* type = layout::parameter_record_layout(record[0]))
      return type->fields;
    return std::nullopt;
  }

 private:
  bool is_parameter_file() const { return file_.file == layout::kParameters.file; }
  void add_column(std::string_view name) {
    if (std::find(columns_.begin(), columns_.end(), name) == columns_.end()) columns_.push_back(name);
  }

  const RecordLayout& file_;
  std::vector<std::string_view> columns_;
};

constexpr const RecordLayout* kExportable[] = {&layout::kVendor, &layout::kItem, &layout::kStaff,
                                               &layout::kAnalysis, &layout::kParameters};

// The layout of the file by its name, upper or lower case alike.
const RecordLayout* layout_named(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const RecordLayout* file : kExportable)
    if (file->file == name) return file;
  return nullptr;
}

class Exporter {
 public:
  explicit Exporter(const RecordLayout& file) : layout_(file) {}

  // Writes the header and every sound record; reports the damaged ones.
  void run(std::string_view bytes) {
    const RecordLayout& file = layout_.file();
    const shop_tools::FramedFile framed = shop_tools::frame(bytes, file.organisation, file.length);
    write({layout_.columns().begin(), layout_.columns().end()});
    for (const shop_tools::Record& record : framed.records) export_record(record);
    // A record cut short by the end of the file comes after the last one.
    const std::size_t last = framed.records.empty() ? 0 : framed.records.back().number;
    for (const shop_tools::FramingProblem& problem : framed.problems)
      if (problem.record > last) skip(problem.record, {problem.what});
  }

  bool skipped_any() const { return skipped_; }

 private:
  void export_record(const shop_tools::Record& record) {
    if (!record.damage.empty()) return skip(record.number, record.damage);
    const auto fields = layout_.fields_of(record.bytes);
    if (!fields)
      return skip(record.number, {"type " + shop_tools::printable(record.bytes.substr(0, 1)) +
                                  " is not a parameter record type"});
    if (const auto problems = shop_tools::field_problems(record.bytes, *fields); !problems.empty())
      return skip(record.number, problems);

    std::vector<std::string> values(layout_.columns().size());
    for (const FieldLayout& field : *fields) {
      const auto column = std::find(layout_.columns().begin(), layout_.columns().end(), field.name);
      values[static_cast<std::size_t>(column - layout_.columns().begin())] =
          value_of(field, update::field_bytes(record.bytes, field));
    }
    write(values);
  }

  void skip(std::size_t number, const std::vector<std::string>& why) {
    std::string reasons;
    for (const std::string& reason : why) reasons += (reasons.empty() ? "" : "; ") + reason;
    std::cerr << "zkexport: " << layout_.file().file << " record " << number << " skipped: " << reasons
              << '\n';
    skipped_ = true;
  }

  void write(const std::vector<std::string>& values) {
    const std::string row = csv_row(values);
    std::fwrite(row.data(), 1, row.size(), stdout);
  }

  ExportLayout layout_;
  bool skipped_ = false;
};

std::string exportable_names() {
  std::string names;
  for (const RecordLayout* file : kExportable) names += (names.empty() ? "" : ", ") + std::string(file->file);
  return names;
}

std::string usage() {
  return "usage: zkexport FILE\n"
         "  writes the records of FILE, the shop's " +
         exportable_names() +
         ",\n"
         "  to standard output as CSV; never changes it.\n"
         "  Exit status: 0 all records written, 1 damaged records skipped, 2 could not export.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << usage();
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << usage();
    return 2;
  }
  const std::string path = argv[1];
  const RecordLayout* file = layout_named(std::filesystem::path(path).filename().string());
  if (!file) {
    std::cerr << "zkexport: " << path << ": not a file it exports; the name must be one of "
              << exportable_names() << '\n';
    return 2;
  }
  std::string bytes;
  std::string failure;
  if (!shop_tools::read_plain_file(path, bytes, failure)) {
    std::cerr << "zkexport: cannot read " << path << ": " << failure << '\n';
    return 2;
  }
  Exporter exporter(*file);
  exporter.run(bytes);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::cerr << "zkexport: cannot write the CSV: " << std::strerror(errno) << '\n';
    return 2;
  }
  return exporter.skipped_any() ? 1 : 0;
}
