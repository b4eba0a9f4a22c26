// zkcheck: checks the nine data files in a directory for framing and
// consistency, the way zkupd and the rest of the suite expect to find them.
//
//   zkcheck DIR
//
// Prints one line per problem, or "ok". Exit status 0 when clean, 1 when
// problems were found, 2 on a usage error.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "update/record_layout.h"

namespace {

// ---------------------------------------------------------------- reporting

class Report {
 public:
  void problem(std::string_view file, std::string_view what) {
    std::cout << file << ": " << what << '\n';
    ++count_;
  }

  void problem(std::string_view file, std::size_t record, std::string_view what) {
    std::cout << file << " record " << record << ": " << what << '\n';
    ++count_;
  }

  bool clean() const { return count_ == 0; }

 private:
  std::size_t count_ = 0;
};

// Shows file bytes in a message without sending control characters to the
// terminal.
std::string printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) shown += (c >= ' ' && c <= '~') ? c : '.';
  return '"' + shown + '"';
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool all_digits_or_blanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
}

// ---------------------------------------------------------------- fields

namespace layout = update::layout;
using update::Content;
using update::FieldLayout;

bool is_signed_amount(std::string_view text) {
  return !text.empty() && (text[0] == '+' || text[0] == '-') && all_digits(text.substr(1));
}

// What a field of this content must hold, or an empty text when anything goes.
std::string_view content_problem(Content content, std::string_view value) {
  switch (content) {
    case Content::digits:
    case Content::cents:
    case Content::fraction:
      return all_digits(value) ? "" : "is not all digits";
    case Content::digits_or_blanks:
      return all_digits_or_blanks(value) ? "" : "is not digits and blanks";
    case Content::signed_amount:
      return is_signed_amount(value) ? "" : "is not a sign and digits";
    case Content::text:
      return "";
  }
  return "";
}

// Checks each field of the record against what its layout says it holds.
void check_fields(Report& report, std::string_view file, std::size_t record_number, std::string_view record,
                  std::span<const FieldLayout> fields) {
  for (const FieldLayout& field : fields) {
    const std::string_view value = update::field_bytes(record, field);
    const std::string_view problem = content_problem(field.content, value);
    if (problem.empty()) continue;
    std::ostringstream what;
    what << field.name << " (bytes " << field.offset << '-' << field.end() - 1 << ") " << printable(value) << ' '
         << problem;
    report.problem(file, record_number, what.str());
  }
}

// ---------------------------------------------------------------- framing

std::optional<std::string> read_whole_file(Report& report, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    report.problem(path.filename().string(), std::string("cannot open: ") + std::strerror(errno));
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A relative file as its slots, numbered from 1. Only a CR NUL marker makes a
// slot empty; a slot with a damaged marker is reported and then checked as a
// record, so that one bad byte does not cascade into other files' checks.
class RelativeFile {
 public:
  RelativeFile(std::string name, std::size_t length) : name_(std::move(name)), length_(length) {}

  const std::string& name() const { return name_; }
  std::size_t slot_count() const { return slots_.size(); }

  // nullptr when the slot lies outside the file or holds no record.
  const std::string* record(std::size_t number) const {
    if (number == 0 || number > slots_.size() || !slots_[number - 1]) return nullptr;
    return &*slots_[number - 1];
  }

  void load(Report& report, std::string_view bytes) {
    const std::size_t slot_length = length_ + 2;
    if (bytes.size() % slot_length != 0)
      report.problem(name_, "size " + std::to_string(bytes.size()) + " is not a whole number of " +
                                std::to_string(slot_length) + "-byte slots");
    for (std::size_t start = 0; start + slot_length <= bytes.size(); start += slot_length) {
      const std::string_view slot = bytes.substr(start, slot_length);
      const std::string_view marker = slot.substr(length_);
      if (marker == std::string_view("\r\0", 2)) {
        slots_.emplace_back(std::nullopt);
        continue;
      }
      if (marker != std::string_view("\r\n", 2))
        report.problem(name_, slots_.size() + 1,
                       "slot marker " + printable(marker) + " is neither CR LF nor CR NUL");
      slots_.emplace_back(std::string(slot.substr(0, length_)));
    }
  }

 private:
  std::string name_;
  std::size_t length_;
  std::vector<std::optional<std::string>> slots_;
};

// Each line must end in CR LF and hold at most the record length; a shorter
// line reads as the record padded with blanks.
std::vector<std::string> line_records(Report& report, std::string_view file, std::string_view bytes,
                                      std::size_t length) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t newline = bytes.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    std::string_view line = bytes.substr(start, end - start);
    const std::size_t number = records.size() + 1;
    if (newline == std::string_view::npos || !line.ends_with('\r'))
      report.problem(file, number, "line not ended by CR LF");
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
      report.problem(file, number, "CR or NUL inside the line");
    if (line.size() > length)
      report.problem(file, number,
                     std::to_string(line.size()) + " characters, longer than " + std::to_string(length));
    std::string record(line.substr(0, length));
    record.resize(length, ' ');
    records.push_back(std::move(record));
    start = end + 1;
  }
  return records;
}

// ---------------------------------------------------------------- key files

struct KeyRange {
  std::size_t first, next;  // key records first .. next - 1 are in use
};

std::optional<KeyRange> control_record(Report& report, std::string_view file, std::string_view bytes) {
  const std::vector<std::string> records = line_records(report, file, bytes, layout::kVendorControl.length);
  if (records.empty()) {
    report.problem(file, "no control record");
    return std::nullopt;
  }
  if (records.size() > 1)
    report.problem(file, "holds " + std::to_string(records.size()) + " records, expected one");
  const std::string& control = records.front();
  check_fields(report, file, 1, control, layout::kControlFields);
  if (!all_digits(control)) return std::nullopt;
  const KeyRange range{std::stoul(control.substr(0, 6)), std::stoul(control.substr(6, 6))};
  if (range.first == 0) report.problem(file, 1, "first key record number is 000000");
  if (range.next < range.first) {
    report.problem(file, 1, "next key record number is below the first");
    return std::nullopt;
  }
  return range;
}

// Checks every key record in the control range: in use, well-formed, keys
// strictly ascending, each pointing at its own record of the master file
// (whose key is its first key_width bytes). Then reports master records that
// no key reaches.
void check_keys(Report& report, const RelativeFile& keys, const update::RecordLayout& key_layout,
                const KeyRange& range, const RelativeFile& master) {
  const std::size_t key_width = key_layout.fields.front().width;
  std::optional<std::string> previous_key;
  std::map<std::size_t, std::size_t> key_record_of_master;
  for (std::size_t number = range.first; number < range.next; ++number) {
    const std::string* key_record = keys.record(number);
    if (!key_record) {
      report.problem(keys.name(), number, "in the key range but holds no record");
      continue;
    }
    check_fields(report, keys.name(), number, *key_record, key_layout.fields);
    const std::string key = key_record->substr(0, key_width);
    if (previous_key && key <= *previous_key) report.problem(keys.name(), number, "key not ascending");
    previous_key = key;

    const std::string pointer(update::field_bytes(*key_record, key_layout.field("record number")));
    if (!all_digits(pointer)) continue;
    const std::size_t master_number = std::stoul(pointer);
    const std::string* master_record = master.record(master_number);
    if (!master_record) {
      report.problem(keys.name(), number,
                     "points at " + master.name() + " record " + std::to_string(master_number) +
                         ", which holds no record");
      continue;
    }
    if (master_record->compare(0, key_width, key) != 0)
      report.problem(keys.name(), number,
                     "key " + printable(key) + " but " + master.name() + " record " +
                         std::to_string(master_number) + " holds " +
                         printable(master_record->substr(0, key_width)));
    const auto [earlier, is_first] = key_record_of_master.emplace(master_number, number);
    if (!is_first)
      report.problem(keys.name(), number,
                     "points at " + master.name() + " record " + std::to_string(master_number) +
                         ", as key record " + std::to_string(earlier->second) + " does");
  }
  for (std::size_t number = 1; number <= master.slot_count(); ++number)
    if (master.record(number) && !key_record_of_master.contains(number))
      report.problem(master.name(), number, "no key record points at it");
}

// ---------------------------------------------------------------- masters

std::set<std::string> check_vendors(Report& report, const RelativeFile& vendors) {
  std::set<std::string> codes;
  for (std::size_t number = 1; number <= vendors.slot_count(); ++number)
    if (const std::string* record = vendors.record(number)) {
      check_fields(report, vendors.name(), number, *record, layout::kVendor.fields);
      codes.emplace(update::field_bytes(*record, layout::kVendor.field("vendor code")));
    }
  return codes;
}

// vendor_codes is null when VEND.DAT could not be read.
void check_item(Report& report, const std::string& file, std::size_t number, const std::string& record,
                const std::set<std::string>* vendor_codes) {
  const update::RecordLayout& items = layout::kItem;
  check_fields(report, file, number, record, items.fields);

  const std::string on_hand(update::field_bytes(record, items.field("on hand")));
  const std::string min_limit(update::field_bytes(record, items.field("min limit")));
  const char expected_flag = on_hand <= min_limit ? '1' : '0';
  const std::string_view flag = update::field_bytes(record, items.field("below minimum"));
  if (flag[0] != expected_flag)
    report.problem(file, number,
                   "below-minimum flag " + printable(flag) + " but on hand " + on_hand + " and min limit " +
                       min_limit);

  const std::string vendor(update::field_bytes(record, items.field("vendor code")));
  if (vendor_codes && all_digits(vendor) && !vendor_codes->contains(vendor))
    report.problem(file, number, "vendor code " + vendor + " is not in VEND.DAT");

  const std::string_view consignment = update::field_bytes(record, items.field("consignment"));
  if (std::string_view("YN 0").find(consignment[0]) == std::string_view::npos)
    report.problem(file, number, "consignment mark " + printable(consignment) + " is not Y or N");
}

void check_items(Report& report, const RelativeFile& items, const std::set<std::string>* vendor_codes) {
  for (std::size_t number = 1; number <= items.slot_count(); ++number)
    if (const std::string* record = items.record(number))
      check_item(report, items.name(), number, *record, vendor_codes);
}

// ---------------------------------------------------------------- others

void check_staff(Report& report, std::string_view file, std::string_view bytes) {
  const std::size_t length = layout::kStaff.length;
  if (bytes.empty()) report.problem(file, "no records");
  if (bytes.size() % length != 0)
    report.problem(file, "size " + std::to_string(bytes.size()) + " is not a multiple of " + std::to_string(length));
  std::map<std::string, std::size_t> record_of_id;
  for (std::size_t start = 0, number = 1; start + length <= bytes.size(); start += length, ++number) {
    const std::string_view record = bytes.substr(start, length);
    check_fields(report, file, number, record, layout::kStaff.fields);
    const std::string id(update::field_bytes(record, layout::kStaff.field("personal id")));
    const auto [first, is_first] = record_of_id.emplace(id, number);
    if (!is_first)
      report.problem(file, number,
                     "Personal ID " + first->first + " repeats record " + std::to_string(first->second));
  }
}

void check_parameters(Report& report, std::string_view file, std::string_view bytes) {
  const std::vector<std::string> records = line_records(report, file, bytes, layout::kParameterLength);
  if (records.size() != std::size(layout::kParameterRecords))
    report.problem(file, std::to_string(records.size()) + " records, expected 7");
  for (std::size_t number = 1; number <= records.size(); ++number) {
    const std::string& record = records[number - 1];
    if (number > std::size(layout::kParameterRecords)) continue;
    const layout::ParameterRecordLayout& expected = layout::kParameterRecords[number - 1];
    if (record[0] != expected.type) {
      report.problem(file, number,
                     "type " + printable(record.substr(0, 1)) + ", expected \"" + std::string(1, expected.type) + '"');
      continue;
    }
    check_fields(report, file, number, record, expected.fields);
  }
}

void check_analysis(Report& report, std::string_view file, std::string_view bytes) {
  const std::vector<std::string> records = line_records(report, file, bytes, layout::kAnalysis.length);
  if (records.empty()) report.problem(file, "no records");
  std::map<std::string, std::size_t> record_of_year;
  for (std::size_t number = 1; number <= records.size(); ++number) {
    const std::string& record = records[number - 1];
    check_fields(report, file, number, record, layout::kAnalysis.fields);
    const std::string year(update::field_bytes(record, layout::kAnalysis.field("year")));
    const auto [first, is_first] = record_of_year.emplace(year, number);
    if (!is_first)
      report.problem(file, number, "year " + first->first + " repeats record " + std::to_string(first->second));
  }
}

// ---------------------------------------------------------------- the shop

struct KeyedFiles {
  const update::RecordLayout& master;
  const update::RecordLayout& keys;
  const update::RecordLayout& control;
};

constexpr KeyedFiles kVendorFiles = {layout::kVendor, layout::kVendorKey, layout::kVendorControl};
constexpr KeyedFiles kItemFiles = {layout::kItem, layout::kItemKey, layout::kItemControl};

std::optional<RelativeFile> load_relative(Report& report, const std::filesystem::path& dir,
                                          const update::RecordLayout& file_layout) {
  const std::optional<std::string> bytes = read_whole_file(report, dir / file_layout.file);
  if (!bytes) return std::nullopt;
  RelativeFile file(std::string(file_layout.file), file_layout.length);
  file.load(report, *bytes);
  return file;
}

// Loads a master file with its key and control files and checks the keys;
// returns the master file for the record checks.
std::optional<RelativeFile> load_keyed(Report& report, const std::filesystem::path& dir,
                                       const KeyedFiles& names) {
  std::optional<RelativeFile> master = load_relative(report, dir, names.master);
  const std::optional<RelativeFile> keys = load_relative(report, dir, names.keys);
  const std::optional<std::string> control = read_whole_file(report, dir / names.control.file);
  const std::optional<KeyRange> range =
      control ? control_record(report, names.control.file, *control) : std::nullopt;
  if (master && keys && range) check_keys(report, *keys, names.keys, *range, *master);
  return master;
}

void check_shop(Report& report, const std::filesystem::path& dir) {
  const std::optional<RelativeFile> vendors = load_keyed(report, dir, kVendorFiles);
  const std::optional<std::set<std::string>> vendor_codes =
      vendors ? std::optional(check_vendors(report, *vendors)) : std::nullopt;
  if (const std::optional<RelativeFile> items = load_keyed(report, dir, kItemFiles))
    check_items(report, *items, vendor_codes ? &*vendor_codes : nullptr);

  if (const auto bytes = read_whole_file(report, dir / layout::kStaff.file))
    check_staff(report, layout::kStaff.file, *bytes);
  if (const auto bytes = read_whole_file(report, dir / layout::kParameters.file))
    check_parameters(report, layout::kParameters.file, *bytes);
  if (const auto bytes = read_whole_file(report, dir / layout::kAnalysis.file))
    check_analysis(report, layout::kAnalysis.file, *bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zkcheck DIR\n  checks the data files in DIR; prints each problem, or \"ok\"\n";
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    std::cerr << "zkcheck: " << dir.string() << " is not a directory\n";
    return 2;
  }
  Report report;
  check_shop(report, dir);
  if (!report.clean()) return 1;
  std::cout << "ok\n";
  return 0;
}
