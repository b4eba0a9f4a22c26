// zkcheck: checks the nine data files in a directory for framing and
// consistency, the way zkupd and the rest of the suite expect to find them.
//
//   zkcheck [DIR]
//
// DIR is the current directory when none is given. Prints one line per
// problem, naming the file and, where there is one, the record number, or
// "ok". Side files that zkupd set aside are reported as problems too. Exit
// status 0 when clean, 1 when problems were found, 2 when the check could
// not run.

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "record_layout.h"
#include "tools/record_reader.h"

namespace {

// ---------------------------------------------------------------- reporting

class Report {
 public:
  void problem(std::string_view file, std::string_view what) {
    std::cout << file << ": " << what << '\n';
    ++count_;
  }

  void problem(std::string_view file, std::size_t record, std::string_view what) {
    if (record == 0) return problem(file, what);
    std::cout << file << " record " << record << ": " << what << '\n';
    ++count_;
  }

  bool clean() const { return count_ == 0; }

 private:
  std::size_t count_ = 0;
};

namespace layout = update::layout;
using shop_tools::all_digits;
using shop_tools::printable;

// Checks each field of the record against what its layout says it holds.
void check_fields(Report& report, std::string_view file, std::size_t record_number, std::string_view record,
                  std::span<const update::FieldLayout> fields) {
  for (const std::string& problem : shop_tools::field_problems(record, fields))
    report.problem(file, record_number, problem);
}

// ---------------------------------------------------------------- framing

std::optional<std::string> read_whole_file(Report& report, const std::filesystem::path& path) {
  std::string bytes;
  std::string failure;
  if (!shop_tools::read_plain_file(path.string(), bytes, failure)) {
    report.problem(path.filename().string(), "cannot read: " + failure);
    return std::nullopt;
  }
  return bytes;
}

// The records of a file, its framing problems reported. A record with broken
// framing is still checked, so that one bad byte does not cascade into other
// files' checks.
shop_tools::FramedFile framed_records(Report& report, std::string_view bytes,
                                      const update::RecordLayout& file) {
  shop_tools::FramedFile framed = shop_tools::frame(bytes, file.organisation, file.length);
  for (const shop_tools::FramingProblem& problem : framed.problems)
    report.problem(file.file, problem.record, problem.what);
  return framed;
}

// A relative file's records by relative record number.
class RelativeFile {
 public:
  RelativeFile(std::string name, const shop_tools::FramedFile& framed)
      : name_(std::move(name)), slots_(framed.slot_count) {
    for (const shop_tools::Record& record : framed.records) slots_[record.number - 1] = record.bytes;
  }

  const std::string& name() const { return name_; }
  std::size_t slot_count() const { return slots_.size(); }

  // nullptr when the slot lies outside the file or holds no record.
  const std::string* record(std::size_t number) const {
    if (number == 0 || number > slots_.size() || !slots_[number - 1]) return nullptr;
    return &*slots_[number - 1];
  }

 private:
  std::string name_;
  std::vector<std::optional<std::string>> slots_;
};

// ---------------------------------------------------------------- key files

struct KeyRange {
  std::size_t first, next;  // key records first .. next - 1 are in use
};

std::optional<KeyRange> control_record(Report& report, const update::RecordLayout& control_layout,
                                       std::string_view bytes) {
  const std::string_view file = control_layout.file;
  const shop_tools::FramedFile framed = framed_records(report, bytes, control_layout);
  if (framed.records.empty()) {
    report.problem(file, "no control record");
    return std::nullopt;
  }
  if (framed.records.size() > 1)
    report.problem(file, "holds " + std::to_string(framed.records.size()) + " records, expected one");
  const std::string& control = framed.records.front().bytes;
  check_fields(report, file, 1, control, control_layout.fields);
  if (!all_digits(control)) return std::nullopt;
  const auto number_in = [&](std::string_view field) {
    return std::stoul(std::string(update::field_bytes(control, control_layout.field(field))));
  };
  const KeyRange range{number_in("first key record number"), number_in("next key record number")};
  if (range.first == 0) report.problem(file, 1, "first key record number is 000000");
  if (range.next < range.first) {
    report.problem(file, 1, "next key record number is below the first");
    return std::nullopt;
  }
  return range;
}

// Checks every key record in the control range: in use, well-formed, keys
// strictly ascending without repeats, each pointing at its own record of the
// master file (whose key is its first key_width bytes). Then reports master
// records that no key reaches.
void check_keys(Report& report, const RelativeFile& keys, const update::RecordLayout& key_layout,
                const KeyRange& range, const RelativeFile& master) {
  const std::size_t key_width = key_layout.fields.front().width;
  std::optional<std::string> previous_key;
  std::map<std::string, std::size_t> key_record_of_key;
  std::map<std::size_t, std::size_t> key_record_of_master;
  for (std::size_t number = range.first; number < range.next; ++number) {
    const std::string* key_record = keys.record(number);
    if (!key_record) {
      report.problem(keys.name(), number, "in the key range but holds no record");
      continue;
    }
    check_fields(report, keys.name(), number, *key_record, key_layout.fields);
    const std::string key = key_record->substr(0, key_width);
    const auto [same_key, is_new_key] = key_record_of_key.emplace(key, number);
    if (!is_new_key)
      report.problem(keys.name(), number,
                     "key " + printable(key) + " repeats key record " + std::to_string(same_key->second));
    else if (previous_key && key < *previous_key)
      report.problem(keys.name(), number, "key not ascending");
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
    report.problem(
        file, number,
        "below-minimum flag " + printable(flag) + " but on hand " + on_hand + " and min limit " + min_limit);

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

// Records whose `field` holds the same value are reported, naming the first.
class RepeatCheck {
 public:
  RepeatCheck(std::string_view file, const update::FieldLayout& field) : file_(file), field_(field) {}

  void check(Report& report, std::size_t number, std::string_view record) {
    const std::string value(update::field_bytes(record, field_));
    const auto [first, is_first] = record_of_value_.emplace(value, number);
    if (!is_first)
      report.problem(
          file_, number,
          std::string(field_.name) + " " + value + " repeats record " + std::to_string(first->second));
  }

 private:
  std::string_view file_;
  const update::FieldLayout& field_;
  std::map<std::string, std::size_t> record_of_value_;
};

// Checks every record of a sequential file whose records must each hold a
// value of `unique_field` of their own. A file without records is an empty
// file, not a damaged one: a new shop starts with no staff and no analysis
// years.
void check_unique_records(Report& report, std::string_view bytes, const update::RecordLayout& file,
                          std::string_view unique_field) {
  RepeatCheck values(file.file, file.field(unique_field));
  for (const shop_tools::Record& record : framed_records(report, bytes, file).records) {
    check_fields(report, file.file, record.number, record.bytes, file.fields);
    values.check(report, record.number, record.bytes);
  }
}

std::string quoted(char c) { return printable(std::string_view(&c, 1)); }

// The update program keeps one record of each type: it stops reading at a
// record of unknown type, keeps the last of a repeated type, and writes a
// missing type from its start-up values.
void check_parameters(Report& report, std::string_view bytes) {
  const update::RecordLayout& parameters = layout::kParameters;
  const std::string_view file = parameters.file;
  std::map<char, std::size_t> record_of_type;
  for (const shop_tools::Record& record : framed_records(report, bytes, parameters).records) {
    const char type = record.bytes[0];
    const layout::ParameterRecordLayout* record_layout = layout::parameter_record_layout(type);
    if (!record_layout) {
      report.problem(file, record.number, "type " + quoted(type) + " is not a parameter record type");
      continue;
    }
    const auto [first, is_first] = record_of_type.emplace(type, record.number);
    if (!is_first)
      report.problem(file, record.number,
                     "type " + quoted(type) + " repeats record " + std::to_string(first->second));
    check_fields(report, file, record.number, record.bytes, record_layout->fields);
  }
  for (const layout::ParameterRecordLayout& expected : layout::kParameterRecords)
    if (!record_of_type.contains(expected.type))
      report.problem(file, "no record of type " + quoted(expected.type));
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
  return RelativeFile(std::string(file_layout.file), framed_records(report, *bytes, file_layout));
}

// Loads a master file with its key and control files and checks the keys;
// returns the master file for the record checks.
std::optional<RelativeFile> load_keyed(Report& report, const std::filesystem::path& dir,
                                       const KeyedFiles& names) {
  std::optional<RelativeFile> master = load_relative(report, dir, names.master);
  const std::optional<RelativeFile> keys = load_relative(report, dir, names.keys);
  const std::optional<std::string> control = read_whole_file(report, dir / names.control.file);
  const std::optional<KeyRange> range =
      control ? control_record(report, names.control, *control) : std::nullopt;
  if (master && keys && range) check_keys(report, *keys, names.keys, *range, *master);
  return master;
}

// Side files that zkupd could not use and set aside: each is someone's to
// look at and remove.
void check_set_aside(Report& report, const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (update::disk::is_set_aside_name(name)) names.insert(name);
  }
  for (const std::string& name : names) {
    report.problem(name, "set aside by zkupd, which could not use it: look at it, then remove it");
  }
}

void check_shop(Report& report, const std::filesystem::path& dir) {
  const std::optional<RelativeFile> vendors = load_keyed(report, dir, kVendorFiles);
  const std::optional<std::set<std::string>> vendor_codes =
      vendors ? std::optional(check_vendors(report, *vendors)) : std::nullopt;
  if (const std::optional<RelativeFile> items = load_keyed(report, dir, kItemFiles))
    check_items(report, *items, vendor_codes ? &*vendor_codes : nullptr);

  if (const auto bytes = read_whole_file(report, dir / layout::kStaff.file))
    check_unique_records(report, *bytes, layout::kStaff, "personal id");
  if (const auto bytes = read_whole_file(report, dir / layout::kParameters.file))
    check_parameters(report, *bytes);
  if (const auto bytes = read_whole_file(report, dir / layout::kAnalysis.file))
    check_unique_records(report, *bytes, layout::kAnalysis, "year");
  check_set_aside(report, dir);
}

constexpr const char* kUsage =
    "usage: zkcheck [DIR]\n"
    "  checks the data files of the shop in DIR (the current directory when none is\n"
    "  given); prints one line per problem, or \"ok\".\n"
    "  Exit status: 0 clean, 1 problems found, 2 could not run.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::cerr << kUsage;
    return 2;
  }
  const std::filesystem::path dir(argc == 2 ? argv[1] : ".");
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
