// The update program driven by arbitrary keys, headless, on a fresh
// demonstration shop each run: every form of every function is reached
// through the menu and its request boxes, and typed into. After the run:
// - every record of the files it may write holds in each field only the
//   characters that field may hold (text fields: blank to 0xFE but DEL;
//   digit fields: digits), and still its own key (vendor code, item
//   number, personal ID, year);
// - the relative and record files keep their size and their slot marks,
//   the line files their number of lines; the parameter file, when saved,
//   is its seven records of their types, blank beyond what each keeps;
// - the files it only reads are byte for byte as they were, and no new
//   file is left in the shop.
// The program itself must neither crash nor stop otherwise than by its
// end, its fatal file error or the end of the keys.
//
// Input: the key bytes as the program reads them (0 and a scan code for an
// extended key).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "platform/headless.h"
#include "record_layout.h"
#include "support/fuzz_support.h"
#include "update/update_program.h"

namespace {

using fuzz_support::check;
using fuzz_support::escaped;
using update::Content;
using update::FieldLayout;
using update::RecordLayout;
namespace layout = update::layout;
namespace fs = std::filesystem;

constexpr std::string_view kRecordMarker = "\r\n";

bool may_hold(Content content, std::size_t position, unsigned char c) {
  const bool digit = c >= '0' && c <= '9';
  switch (content) {
    case Content::text:
      return c >= 0x20 && c <= 0xFE && c != 0x7F;
    case Content::digits:
    case Content::cents:
    case Content::fraction:
      return digit;
    case Content::digits_or_blanks:
      return digit || c == ' ';
    case Content::signed_amount:
      return position == 0 ? c == '+' || c == '-' : digit;
  }
  return false;
}

void check_fields(std::string_view file, std::string_view record, std::span<const FieldLayout> fields) {
  for (const FieldLayout& field : fields) {
    const std::string_view bytes = update::field_bytes(record, field);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      check(may_hold(field.content, i, static_cast<unsigned char>(bytes[i])),
            "a record holds in each field only what the field may hold", [&] {
              return std::string(file) + ", field " + std::string(field.name) + ": \"" + escaped(bytes) +
                     "\"";
            });
    }
  }
}

// The records of a file of fixed slots: each slot's record and the bytes
// after it (none for record sequential files).
std::vector<std::string_view> slots_of(std::string_view bytes, std::size_t slot_length) {
  std::vector<std::string_view> slots;
  for (std::size_t offset = 0; offset + slot_length <= bytes.size(); offset += slot_length) {
    slots.push_back(bytes.substr(offset, slot_length));
  }
  return slots;
}

std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(kRecordMarker);
    check(end != std::string_view::npos, "every line of a line file ends with CR LF");
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + kRecordMarker.size());
  }
  return lines;
}

// A file of fixed slots after the run against the one before: as many
// slots, each with its mark and its key, and fields holding what they may.
void check_slot_file(const RecordLayout& file, std::string_view before, std::string_view after,
                     std::span<const std::string_view> key_fields) {
  check(after.size() == before.size(), "a file of fixed records keeps its size", file.file);
  const std::size_t marker = file.organisation == update::Organisation::relative ? kRecordMarker.size() : 0;
  const std::vector<std::string_view> old_slots = slots_of(before, file.length + marker);
  const std::vector<std::string_view> new_slots = slots_of(after, file.length + marker);
  for (std::size_t i = 0; i < new_slots.size(); ++i) {
    check(new_slots[i].substr(file.length) == old_slots[i].substr(file.length), "a slot keeps its mark",
          file.file);
    if (marker != 0 && old_slots[i].substr(file.length) != kRecordMarker) {
      check(new_slots[i] == old_slots[i], "an empty slot stays as it was", file.file);
      continue;
    }
    for (std::string_view name : key_fields) {
      const FieldLayout& key = file.field(name);
      check(update::field_bytes(new_slots[i], key) == update::field_bytes(old_slots[i], key),
            "a record keeps its key", [&] { return std::string(file.file) + ", " + std::string(name); });
    }
    check_fields(file.file, new_slots[i].substr(0, file.length), file.fields);
  }
}

void check_analysis_file(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> old_lines = lines_of(before);
  const std::vector<std::string_view> new_lines = lines_of(after);
  check(new_lines.size() == old_lines.size(), "the analysis file keeps its lines");
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    check(new_lines[i].size() == layout::kAnalysis.length, "an analysis record keeps its length");
    const FieldLayout& year = layout::kAnalysis.field("year");
    check(update::field_bytes(new_lines[i], year) == update::field_bytes(old_lines[i], year),
          "an analysis record keeps its year");
    check_fields(layout::kAnalysis.file, new_lines[i], layout::kAnalysis.fields);
  }
}

void check_parameter_file(std::string_view after) {
  const std::vector<std::string_view> records = lines_of(after);
  check(records.size() == std::size(layout::kParameterRecords), "the parameter file holds its seven records");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const layout::ParameterRecordLayout& type = layout::kParameterRecords[i];
    const std::string_view record = records[i];
    check(record.size() == layout::kParameterLength && record[0] == type.type,
          "each parameter record has its length and type, in order", [&] { return escaped(record); });
    check(record.find_first_not_of(' ', type.kept) == std::string_view::npos,
          "a parameter record is blank beyond what its type keeps", [&] { return escaped(record); });
    check_fields(layout::kParameters.file, record, type.fields);
  }
}

// The nine files of the shop as zkshop makes them, in the directory that
// the runs work in.
class Shop {
 public:
  Shop() {
    const std::string directory = fuzz_support::scratch_directory() + "/shop";
    // The year of the headless back end's date, so that the analysis update
    // finds its record.
    const int year = platform::HeadlessBackend().today().year;
    const std::string command =
        "'" + std::string(ZK_BIN_DIR) + "/zkshop' '" + directory + "' --year " + std::to_string(year);
    check(std::system(command.c_str()) == 0, "zkshop makes the demonstration shop", command);
    for (const RecordLayout* file : kFiles) {
      files_[std::string(file->file)] =
          fuzz_support::file_contents(directory + "/" + std::string(file->file));
    }
    directory_ = directory;
    const InShop here(*this);
    check_all();  // the shop itself must pass
  }

  // Puts the process in the shop's directory, where the program looks for
  // its files, and back where it was (libFuzzer writes its findings there).
  class InShop {
   public:
    explicit InShop(const Shop& shop) : previous_(fs::current_path()) { fs::current_path(shop.directory_); }
    ~InShop() { fs::current_path(previous_); }
    InShop(const InShop&) = delete;
    InShop& operator=(const InShop&) = delete;

   private:
    fs::path previous_;
  };

  // The files as they were made, and nothing else.
  void restore() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      if (!files_.contains(entry.path().filename().string())) fs::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : files_) fuzz_support::put_file(name, bytes);
  }

  void check_all() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      check(files_.contains(name) || name == update::disk::kChangeLogName, "no new file is left in the shop",
            [&] { return entry.path().filename().string(); });
    }
    for (const RecordLayout* file :
         {&layout::kVendorKey, &layout::kVendorControl, &layout::kItemKey, &layout::kItemControl}) {
      check(now(*file) == before(*file), "a file the program only reads is unchanged", file->file);
    }
    static constexpr std::string_view kVendorKeys[] = {"vendor code"};
    static constexpr std::string_view kItemKeys[] = {"cat", "grp", "element"};
    static constexpr std::string_view kStaffKeys[] = {"personal id"};
    check_slot_file(layout::kVendor, before(layout::kVendor), now(layout::kVendor), kVendorKeys);
    check_slot_file(layout::kItem, before(layout::kItem), now(layout::kItem), kItemKeys);
    check_slot_file(layout::kStaff, before(layout::kStaff), now(layout::kStaff), kStaffKeys);
    check_analysis_file(before(layout::kAnalysis), now(layout::kAnalysis));
    check_parameter_file(now(layout::kParameters));
  }

 private:
  static constexpr const RecordLayout* kFiles[] = {
      &layout::kVendor, &layout::kVendorKey,  &layout::kVendorControl,
      &layout::kItem,   &layout::kItemKey,    &layout::kItemControl,
      &layout::kStaff,  &layout::kParameters, &layout::kAnalysis,
  };

  const std::string& before(const RecordLayout& file) const { return files_.at(std::string(file.file)); }
  static std::string now(const RecordLayout& file) {
    return fuzz_support::file_contents(std::string(file.file));
  }

  std::string directory_;
  std::map<std::string, std::string> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Shop shop;
  static std::optional<platform::HeadlessBackend> screen;
  const Shop::InShop here(shop);
  shop.restore();
  screen.emplace();
  platform::install_backend(*screen);
  screen->type(std::string(reinterpret_cast<const char*>(data), size));
  {
    update::UpdateProgram program;
    try {
      program.run();
    } catch (const platform::ProgramExit&) {
    } catch (const platform::ScriptExhausted&) {
    }
  }
  shop.check_all();
  return 0;
}
