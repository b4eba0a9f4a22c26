#include "tools/shop_check.h"

#include <bitset>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framing.h"
#include "record_layout.h"
#include "tools/change_history.h"
#include "tools/record_reader.h"

namespace shop_tools {
namespace {

namespace fs = std::filesystem;
namespace layout = update::layout;
using update::FieldLayout;
using update::RecordLayout;

// ---------------------------------------------------------------- reporting

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}

  void problem(std::string_view file, std::string_view what) {
    out_ << file << ": " << what << '\n';
    ++count_;
  }

  void problem(std::string_view file, std::size_t record, std::string_view what) {
    if (record == 0) return problem(file, what);
    ++count_;
    if (tally_of(file).names(record)) out_ << file << " record " << record << ": " << what << '\n';
  }

  // The records past those named, counted for each file.
  void finish() {
    for (const auto& [file, tally] : tallies_)
      if (tally.unnamed() > 0) out_ << file << ": " << tally.unnamed() << " more damaged records\n";
  }

  bool clean() const { return count_ == 0; }

 private:
  DamageTally& tally_of(std::string_view file) {
    for (auto& [name, tally] : tallies_)
      if (name == file) return tally;
    return tallies_.emplace_back(std::string(file), DamageTally{}).second;
  }

  std::ostream& out_;
  std::size_t count_ = 0;
  std::vector<std::pair<std::string, DamageTally>> tallies_;  // in the order of their first problem
};

void check_fields(Report& report, std::string_view file, std::size_t record_number, std::string_view record,
                  std::span<const FieldLayout> fields) {
  for (const std::string& problem : field_problems(record, fields))
    report.problem(file, record_number, problem);
}

// ---------------------------------------------------------------- framing

bool open_file(Report& report, RecordReader& reader, const fs::path& dir) {
  if (reader.open((dir / reader.layout().file).string())) return true;
  report.problem(reader.layout().file, "cannot read: " + reader.failure());
  return false;
}

void report_framing(Report& report, const RecordReader& reader) {
  for (const FramingProblem& problem : reader.problems())
    report.problem(reader.layout().file, problem.record, problem.what);
}

// Every record of the file, its framing problems reported first. A record
// with broken framing is still checked, so that one bad byte does not cascade
// into other files' checks.
template <typename OnRecord>
void read_records(Report& report, RecordReader& reader, OnRecord on_record) {
  for (;;) {
    const Record* record = reader.next();
    report_framing(report, reader);
    if (!record) return;
    on_record(*record);
  }
}

// The largest number a field of digits holds.
std::size_t largest_number(const FieldLayout& field) {
  std::size_t largest = 1;
  for (std::size_t digit = 0; digit < field.width; ++digit) largest *= 10;
  return largest - 1;
}

// ---------------------------------------------------------------- key files

struct KeyRange {
  std::size_t first, next;  // key records first .. next - 1 are in use
};

std::optional<KeyRange> control_record(Report& report, const fs::path& dir,
                                       const RecordLayout& control_layout) {
  const std::string_view file = control_layout.file;
  RecordReader reader(control_layout);
  if (!open_file(report, reader, dir)) return std::nullopt;
  std::optional<std::string> control;
  std::size_t records = 0;
  read_records(report, reader, [&](const Record& record) {
    if (++records == 1) control = record.bytes;
  });
  if (!control) {
    report.problem(file, "no control record");
    return std::nullopt;
  }
  if (records > 1) report.problem(file, "holds " + std::to_string(records) + " records, expected one");
  check_fields(report, file, 1, *control, control_layout.fields);
  if (!all_digits(*control)) return std::nullopt;
  const auto number_in = [&](std::string_view field) {
    return std::stoul(std::string(update::field_bytes(*control, control_layout.field(field))));
  };
  const KeyRange range{number_in("first key record number"), number_in("next key record number")};
  if (range.first == 0) report.problem(file, 1, "first key record number is 000000");
  if (range.next < range.first) {
    report.problem(file, 1, "next key record number is below the first");
    return std::nullopt;
  }
  return range;
}

// For each record a key can point at, the first key record that does: as
// many as a key's record number can reach, whatever the size of the file.
class KeysOfMaster {
 public:
  KeysOfMaster(const RecordLayout& keys, std::size_t master_slots)
      : key_record_(std::min(master_slots, largest_number(keys.field("record number"))) + 1) {}

  // The key record that pointed at `master` before `key_record`, or 0.
  std::size_t earlier(std::size_t master, std::size_t key_record) {
    if (master >= key_record_.size()) return 0;
    if (key_record_[master] == 0) key_record_[master] = key_record;
    return key_record_[master] == key_record ? 0 : key_record_[master];
  }

  bool reached(std::size_t master) const { return master < key_record_.size() && key_record_[master] != 0; }

 private:
  std::vector<std::size_t> key_record_;
};

// Checks one key record in the control range: well-formed, its key above the
// one before, pointing at its own record of the master file (whose key is its
// first key_width bytes) and at no record an earlier key points at.
class KeyCheck {
 public:
  KeyCheck(Report& report, const RecordLayout& keys, const RecordReader& master, KeysOfMaster& reached)
      : report_(report), keys_(keys), master_(master), reached_(reached) {}

  void check(const Record& record) {
    const std::string_view file = keys_.file;
    check_fields(report_, file, record.number, record.bytes, keys_.fields);
    const std::string key = record.bytes.substr(0, key_width());
    if (previous_key_ && key == *previous_key_)
      report_.problem(file, record.number,
                      "key " + printable(key) + " repeats key record " + std::to_string(previous_number_));
    else if (previous_key_ && key < *previous_key_)
      report_.problem(file, record.number, "key not ascending");
    previous_key_ = key;
    previous_number_ = record.number;
    check_pointer(record, key);
  }

 private:
  std::size_t key_width() const { return keys_.fields.front().width; }

  void check_pointer(const Record& record, const std::string& key) {
    const std::string pointer(update::field_bytes(record.bytes, keys_.field("record number")));
    if (!all_digits(pointer)) return;
    const std::size_t master_number = std::stoul(pointer);
    const std::string master_name(master_.layout().file);
    const std::optional<std::string> master_record = master_.record_at(master_number);
    if (!master_record) {
      report_.problem(keys_.file, record.number,
                      "points at " + master_name + " record " + std::to_string(master_number) +
                          ", which holds no record");
      return;
    }
    if (master_record->compare(0, key_width(), key) != 0)
      report_.problem(keys_.file, record.number,
                      "key " + printable(key) + " but " + master_name + " record " +
                          std::to_string(master_number) + " holds " +
                          printable(master_record->substr(0, key_width())));
    if (const std::size_t earlier = reached_.earlier(master_number, record.number))
      report_.problem(keys_.file, record.number,
                      "points at " + master_name + " record " + std::to_string(master_number) +
                          ", as key record " + std::to_string(earlier) + " does");
  }

  Report& report_;
  const RecordLayout& keys_;
  const RecordReader& master_;
  KeysOfMaster& reached_;
  std::optional<std::string> previous_key_;
  std::size_t previous_number_ = 0;
};

// Checks every key record in the control range, and reports the numbers in
// the range that hold none.
void check_keys(Report& report, RecordReader& keys, const KeyRange& range, KeyCheck& key_check) {
  const std::string_view file = keys.layout().file;
  std::size_t unseen = range.first;  // the first number of the range not yet read
  const auto report_empty_up_to = [&](std::size_t end) {
    for (; unseen < std::min(end, range.next); ++unseen)
      report.problem(file, unseen, "in the key range but holds no record");
  };
  for (;;) {
    const Record* record = keys.next();
    report_empty_up_to(record ? record->number : range.next);
    report_framing(report, keys);
    if (!record) return;
    if (record->number < range.first || record->number >= range.next) continue;
    unseen = record->number + 1;
    key_check.check(*record);
  }
}

// ---------------------------------------------------------------- masters

// A set of codes of `width` digits, one bit for each code there can be.
class CodeSet {
 public:
  void insert(std::string_view code) {
    if (all_digits(code)) (*codes_)[std::stoul(std::string(code))] = true;
  }
  bool contains(std::string_view code) const { return (*codes_)[std::stoul(std::string(code))]; }

 private:
  static constexpr std::size_t kCodes = 100'000'000;  // of eight digits
  std::unique_ptr<std::bitset<kCodes>> codes_ = std::make_unique<std::bitset<kCodes>>();
};
static_assert(layout::kVendorFields[0].width == 8);

// vendor_codes is null when VEND.DAT could not be read.
void check_item(Report& report, std::size_t number, const std::string& record, const CodeSet* vendor_codes) {
  const RecordLayout& items = layout::kItem;
  const std::string_view file = items.file;
  check_fields(report, file, number, record, items.fields);

  const std::string on_hand(update::field_bytes(record, items.field("on hand")));
  const std::string min_limit(update::field_bytes(record, items.field("min limit")));
  const char expected_flag = below_minimum_flag(on_hand, min_limit);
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

// ---------------------------------------------------------------- others

// Records whose `field` holds the same number are reported, naming the first.
// Only numbers are kept, so the memory stays within the numbers the field
// can hold; any other value is reported by the field check.
class RepeatCheck {
 public:
  RepeatCheck(std::string_view file, const FieldLayout& field) : file_(file), field_(field) {}

  void check(Report& report, std::size_t number, std::string_view record) {
    const std::string value(update::field_bytes(record, field_));
    if (!all_digits(value)) return;
    const auto [first, is_first] = record_of_value_.emplace(value, number);
    if (!is_first)
      report.problem(
          file_, number,
          std::string(field_.name) + " " + value + " repeats record " + std::to_string(first->second));
  }

 private:
  std::string_view file_;
  const FieldLayout& field_;
  std::map<std::string, std::size_t> record_of_value_;
};

// Checks every record of a sequential file whose records must each hold a
// value of `unique_field` of their own. A file without records is an empty
// file, not a damaged one: a new shop starts with no staff and no analysis
// years.
void check_unique_records(Report& report, const fs::path& dir, const RecordLayout& file,
                          std::string_view unique_field) {
  RecordReader reader(file);
  if (!open_file(report, reader, dir)) return;
  RepeatCheck values(file.file, file.field(unique_field));
  read_records(report, reader, [&](const Record& record) {
    check_fields(report, file.file, record.number, record.bytes, file.fields);
    values.check(report, record.number, record.bytes);
  });
}

std::string quoted(char c) { return printable(std::string_view(&c, 1)); }

// The update program keeps one record of each type: it stops reading at a
// record of unknown type, keeps the last of a repeated type, and writes a
// missing type from its start-up values.
void check_parameters(Report& report, const fs::path& dir) {
  const RecordLayout& parameters = layout::kParameters;
  const std::string_view file = parameters.file;
  RecordReader reader(parameters);
  if (!open_file(report, reader, dir)) return;
  std::map<char, std::size_t> record_of_type;
  read_records(report, reader, [&](const Record& record) {
    const char type = record.bytes[0];
    const layout::ParameterRecordLayout* record_layout = layout::parameter_record_layout(type);
    if (!record_layout) {
      report.problem(file, record.number, "type " + quoted(type) + " is not a parameter record type");
      return;
    }
    const auto [first, is_first] = record_of_type.emplace(type, record.number);
    if (!is_first)
      report.problem(file, record.number,
                     "type " + quoted(type) + " repeats record " + std::to_string(first->second));
    check_fields(report, file, record.number, record.bytes, record_layout->fields);
  });
  for (const layout::ParameterRecordLayout& expected : layout::kParameterRecords)
    if (!record_of_type.contains(expected.type))
      report.problem(file, "no record of type " + quoted(expected.type));
}

// ---------------------------------------------------------------- the shop

struct KeyedFiles {
  const RecordLayout& master;
  const RecordLayout& keys;
  const RecordLayout& control;
};

constexpr KeyedFiles kVendorFiles = {layout::kVendor, layout::kVendorKey, layout::kVendorControl};
constexpr KeyedFiles kItemFiles = {layout::kItem, layout::kItemKey, layout::kItemControl};

// Checks the keys of a master file against it, then each master record with
// `check_record`, and reports the master records that no key reaches. False
// when the master file cannot be read.
template <typename CheckRecord>
bool check_keyed(Report& report, const fs::path& dir, const KeyedFiles& names, CheckRecord check_record) {
  RecordReader master(names.master);
  const bool master_open = open_file(report, master, dir);
  RecordReader keys(names.keys);
  const bool keys_open = open_file(report, keys, dir);
  const std::optional<KeyRange> range = control_record(report, dir, names.control);
  std::optional<KeysOfMaster> reached;
  if (keys_open && master_open && range) {
    reached.emplace(names.keys, master.slots_in_file());
    KeyCheck key_check(report, names.keys, master, *reached);
    check_keys(report, keys, *range, key_check);
  } else if (keys_open) {
    read_records(report, keys, [](const Record&) {});
  }
  if (!master_open) return false;
  read_records(report, master, [&](const Record& record) {
    check_record(record);
    if (reached && !reached->reached(record.number))
      report.problem(names.master.file, record.number, "no key record points at it");
  });
  return true;
}

// Side files that zkupd could not use and set aside: each is someone's to
// look at and remove.
void check_set_aside(Report& report, const fs::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (update::disk::is_set_aside_name(name)) names.insert(name);
  }
  for (const std::string& name : names)
    report.problem(name, "set aside by zkupd, which could not use it: look at it, then remove it");
}

// The log's lines are well formed, and each record's last confirmed change
// is what its file holds. Only the last change of each record is kept, so a
// long log is checked in the memory of the records it changed.
void check_change_log(Report& report, const fs::path& dir) {
  const std::string_view log = update::disk::kChangeLogName;
  struct Last {
    update::ChangeEntry change;
    bool done = false;
  };
  std::map<std::pair<std::string, std::uint64_t>, Last> last_change;
  std::map<std::string, std::pair<std::string, std::uint64_t>, std::less<>> record_of;
  const bool read = read_log_lines(dir, [&](std::size_t number, const std::optional<update::LogLine>& line) {
    if (!line) return report.problem(log, number, "not a well-formed entry");
    if (line->entry) {
      const std::pair<std::string, std::uint64_t> record{line->entry->file, line->entry->position};
      record_of[line->entry->id] = record;
      last_change[record] = {*line->entry, false};
      return;
    }
    const auto record = record_of.find(line->outcome->id);
    if (record == record_of.end()) return;
    const auto last = last_change.find(record->second);
    if (last->second.change.id == line->outcome->id) {
      last->second.done = line->outcome->status == update::status::ok;
    }
    record_of.erase(record);
  });
  if (!read) return report.problem(log, "cannot be read");
  for (const auto& [record, last] : last_change) {
    if (last.done && !file_holds_new_record(dir, last.change)) {
      report.problem(log, "entry " + last.change.id + ": " + last.change.file +
                              " does not hold its new record at byte " +
                              std::to_string(last.change.position));
    }
  }
}

void check_shop(Report& report, const fs::path& dir) {
  CodeSet vendor_codes;
  const bool vendors_read = check_keyed(report, dir, kVendorFiles, [&](const Record& record) {
    check_fields(report, layout::kVendor.file, record.number, record.bytes, layout::kVendor.fields);
    vendor_codes.insert(update::field_bytes(record.bytes, layout::kVendor.field("vendor code")));
  });
  check_keyed(report, dir, kItemFiles, [&](const Record& record) {
    check_item(report, record.number, record.bytes, vendors_read ? &vendor_codes : nullptr);
  });
  check_unique_records(report, dir, layout::kStaff, "personal id");
  check_parameters(report, dir);
  check_unique_records(report, dir, layout::kAnalysis, "year");
  check_set_aside(report, dir);
  check_change_log(report, dir);
}

}  // namespace

bool check_shop(const fs::path& dir, std::ostream& out) {
  Report report(out);
  check_shop(report, dir);
  report.finish();
  return report.clean();
}

}  // namespace shop_tools
