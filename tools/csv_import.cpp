/*
 * Reads a CSV file back into one of the shop's master files, adding records by key and, with the
 * update option, changing existing ones. import_csv finds the file's Target, and an Importer reads
 * the whole CSV and matches the heading row to the master's fields. It then reads the master, plus
 * the key file and control file where the target has them, into FileImages and indexes the
 * master's records by key. Each row is converted field by field into fixed-width bytes and added
 * or merged, and any bad row stops all writing. The key file and control record are then rebuilt
 * from the index, and every changed file is saved together.
 */
#include "tools/csv_import.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framing.h"
#include "platform/cp437.h"
#include "tools/csv_export.h"
#include "tools/shop_check.h"
#include "update/data_file.h"
#include "update/file_io.h"

namespace shop_tools {
namespace {

namespace layout = update::layout;
namespace disk = update::disk;
using update::Content;
using update::DataFile;
using update::FieldLayout;
using update::Organisation;
using update::RecordLayout;

// ---------------------------------------------------------------- CSV

struct CsvRow {
  std::size_t line = 0;  // the CSV line the row begins on, from 1
  std::vector<std::string> cells;
};

// RFC 4180: cells split by commas, a quoted cell may hold commas, line
// endings and doubled quotes; a row ends with CR LF or LF. Blank lines are
// no rows. Rows are taken one at a time, so that only the text is held.
class CsvRows {
 public:
  explicit CsvRows(std::string_view text) : text_(text) {
    // A leading UTF-8 byte order mark is dropped so it does not become part of the first heading.
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  // The next row; false after the last.
  bool next(CsvRow& row) {
    while (at_ < text_.size()) {
      // Each row starts as one empty cell, so an empty line, or a line holding only an empty
      // quoted cell, ends with one empty cell and is passed over as blank.
      row = CsvRow{line_, {""}};
      read_row(row);
      if (row.cells.size() > 1 || !row.cells[0].empty()) return true;
    }
    return false;
  }

 private:
  // Quotes switch quoted mode on and off wherever they stand, so a"b"c reads as abc. Inside
  // quotes, a doubled quote is one quote, and commas and line endings are kept. Outside quotes, a
  // CR just before LF is dropped and a lone CR is kept. For example, a,"b""c" followed by CR LF
  // gives the cells a and b"c.
  void read_row(CsvRow& row) {
    bool quoted = false;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      // Every LF is counted, inside quotes too, so the row after a quoted multi-line cell still
      // gets its true line number.
      if (c == '\n') ++line_;
      if (quoted) {
        if (c != '"') {
          row.cells.back() += c;
        } else if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          row.cells.back() += '"';
          ++at_;
        } else {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        row.cells.emplace_back();
      } else if (c == '\n') {
        // The LF is consumed here because returning skips the loop's own step.
        ++at_;
        return;
      } else if (!(c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n')) {
        row.cells.back() += c;
      }
    }
  }

  // A view, so the text given to the constructor must outlive the rows, as the string in
  // Importer::run does.
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// ---------------------------------------------------------------- values

// UTF-8 to code page 437; nullopt when a character is not UTF-8 or code page
// 437 has no byte for it.
std::optional<std::string> cp437_text(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte's high bits give the sequence length: 0xxxxxxx is one byte, 110xxxxx two,
    // 1110xxxx three and 11110xxx four. Any other lead byte, such as a stray continuation byte, is
    // refused.
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    if (length == 0 || i + length > utf8.size()) return std::nullopt;
    // 0x7F >> length keeps the lead's payload bits: five for two bytes, four for three, three for
    // four. For example, é is C3 A9: C3 & 0x1F is 3, and (3 << 6) | (A9 & 0x3F) is 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next >> 6) != 0x2) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    const int byte = platform::unicode_to_cp437(code);
    // A negative result means code page 437 has no byte for the character, and the whole cell is
    // refused.
    if (byte < 0) return std::nullopt;
    bytes += static_cast<char>(byte);
    i += static_cast<std::size_t>(length);
  }
  return bytes;
}

// The apostrophe that the export puts before a text a spreadsheet would
// take for a formula is taken off again.
std::string_view without_formula_guard(std::string_view cell) {
  // The apostrophe is taken off only before a formula character, so a text that begins with an
  // apostrophe followed by anything else keeps it.
  if (cell.size() >= 2 && cell[0] == '\'' &&
      std::string_view("=+-@\t\r").find(cell[1]) != std::string_view::npos)
    cell.remove_prefix(1);
  return cell;
}

struct Converted {
  std::string bytes;
  std::string why;  // empty when the bytes are good
};

Converted wrong(std::string why) { return {"", std::move(why)}; }

// Right-aligned with leading zeros: "42" in a width of five becomes "00042". A value with too many
// digits is refused, never cut.
Converted zero_filled(std::string_view digits, std::size_t width) {
  if (!all_digits(digits)) return wrong("digits only");
  if (digits.size() > width) return wrong("at most " + std::to_string(width) + " digits");
  return {std::string(width - digits.size(), '0') + std::string(digits), ""};
}

// The width counts code page 437 bytes after conversion, one per character, and blanks pad the
// text on the right.
Converted text_bytes(std::string_view cell, std::size_t width) {
  const std::optional<std::string> bytes = cp437_text(without_formula_guard(cell));
  if (!bytes) return wrong("a character that code page 437 cannot hold");
  if (bytes->size() > width) return wrong("longer than " + std::to_string(width) + " characters");
  return {*bytes + std::string(width - bytes->size(), ' '), ""};
}

// "6.99" in seven digits is "0000699"; at most two decimals.
Converted cents_bytes(std::string_view cell, std::size_t width) {
  // A missing decimal is filled with 0, so in seven digits "6.5" becomes "0000650" and "7" becomes
  // "0000700". A cell with no digits at all is refused.
  const std::size_t point = cell.find('.');
  const std::string_view whole = cell.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? "" : cell.substr(point + 1);
  if (decimals.size() > 2) return wrong("money has at most two decimals");
  if (whole.empty() && decimals.empty()) return wrong("money is digits, as 6.99");
  if (!all_digits(whole) || !all_digits(decimals)) return wrong("money is digits, as 6.99");
  return zero_filled(std::string(whole) + std::string(decimals) + std::string(2 - decimals.size(), '0'),
                     width);
}

// "-500" is "-00000500", "150000" is "+00150000".
Converted signed_bytes(std::string_view cell, std::size_t width) {
  // The width includes the sign byte, so the digits may fill width - 1. A cell without a sign gets
  // '+'.
  char sign = '+';
  if (!cell.empty() && (cell[0] == '-' || cell[0] == '+')) {
    sign = cell[0];
    cell.remove_prefix(1);
  }
  if (cell.empty() || !all_digits(cell) || cell.size() > width - 1)
    return wrong("a sign and at most " + std::to_string(width - 1) + " digits");
  // The digits and their count are checked above, so zero_filled cannot refuse here and its bytes
  // are used directly.
  return {sign + zero_filled(cell, width - 1).bytes, ""};
}

Converted digits_or_blanks_bytes(std::string_view cell, std::size_t width) {
  cell = without_formula_guard(cell);
  // Digits and blanks stay where the cell puts them, and blanks pad the right: "12" in a width of
  // four becomes "12  ".
  if (cell.find_first_not_of("0123456789 ") != std::string_view::npos) return wrong("digits or blanks only");
  if (cell.size() > width) return wrong("at most " + std::to_string(width) + " characters");
  return {std::string(cell) + std::string(width - cell.size(), ' '), ""};
}

Converted field_bytes_of(const FieldLayout& field, std::string_view cell) {
  switch (field.content) {
    case Content::text:
      return text_bytes(cell, field.width);
    case Content::digits:
      return zero_filled(cell, field.width);
    case Content::digits_or_blanks:
      return digits_or_blanks_bytes(cell, field.width);
    case Content::cents:
      return cents_bytes(cell, field.width);
    case Content::signed_amount:
      return signed_bytes(cell, field.width);
    case Content::fraction:
      // Fraction fields are exported but cannot be read back, so a CSV with such a column has an
      // error on every row.
      break;
  }
  return wrong("not a field that can be imported");
}

// What a field of a new record holds when its column is left out.
std::string default_bytes(const FieldLayout& field) {
  // A new record gets blanks for text, '+' then zeros for a signed amount, and zeros for
  // everything else, so fields a row leaves out are still well formed.
  switch (field.content) {
    case Content::text:
    case Content::digits_or_blanks:
      return std::string(field.width, ' ');
    case Content::signed_amount:
      return '+' + std::string(field.width - 1, '0');
    case Content::digits:
    case Content::cents:
    case Content::fraction:
      break;
  }
  return std::string(field.width, '0');
}

// ---------------------------------------------------------------- files

struct Target {
  // The bytes of key_fields, joined in this order, form a record's key. key_file and control are
  // set only for targets whose key file and control record are rebuilt after an import.
  const RecordLayout* master;
  std::vector<std::string_view> key_fields;
  const RecordLayout* key_file = nullptr;
  const RecordLayout* control = nullptr;
};

// clang-format off
const Target kTargets[] = {
    {&layout::kVendor, {"vendor code"}, &layout::kVendorKey, &layout::kVendorControl},
    {&layout::kItem, {"cat", "grp", "element"}, &layout::kItemKey, &layout::kItemControl},
    {&layout::kStaff, {"personal id"}},
    {&layout::kAnalysis, {"year"}},
};
// clang-format on

const Target* target_of(const RecordLayout& file) {
  // The lookup compares addresses, so only the very layout objects listed in kTargets are found.
  for (const Target& target : kTargets)
    if (target.master == &file) return &target;
  return nullptr;
}

// A record of a data file as it lies on disk: its bytes (a line's text as
// it stands) and what frames it (a slot's marker, a line's ending).
struct Unit {
  std::string bytes;
  std::string frame;
  // Set by FileImage::set, and changed() looks for any unit that has it.
  bool changed = false;
};

// A data file read whole, with the save that will put its new content in
// place opened on it.
class FileImage {
  // A piece is written once it reaches this size, which bounds the extra memory used while
  // writing.
  static constexpr std::size_t kPiece = 64 * 1024;

 public:
  explicit FileImage(const RecordLayout& layout) : layout_(layout), file_(layout) {}

  // Measures the file for the save's check, then reads it; "" or the reason
  // it cannot be used.
  std::string read() {
    file_.open_input();
    // A missing file passes this check. The binary read that follows then gets no bytes, and the
    // file is taken as holding no records.
    if (file_.status() != update::status::ok && file_.status() != update::status::not_found)
      return "cannot read it (file status " + std::string(file_.status().text()) + ")";
    file_.close();
    // The bytes are read directly rather than through DataFile, so each record's frame is kept
    // exactly as it lies on disk.
    std::ifstream in(std::string(layout_.file), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return split(content);
  }

  const RecordLayout& layout() const { return layout_; }
  std::vector<Unit>& units() { return units_; }
  bool is_empty_slot(const Unit& unit) const {
    // Only a relative file has empty slots, and its frame's marker tells them apart.
    return layout_.organisation == Organisation::relative && unit.frame == disk::kEmptySlotMarker;
  }
  // The record's bytes, a short line padded with blanks.
  std::string record_of(const Unit& unit) const {
    std::string record = unit.bytes;
    // A line shorter than the record is padded with blanks. split_lines refuses longer lines, so
    // nothing is cut.
    record.resize(layout_.length, ' ');
    return record;
  }

  // Where a new record goes: the first empty slot, or after the last record.
  // A slot once filled stays so, so the search goes on from the last one.
  Unit& add() {
    // The search resumes at first_maybe_empty_ instead of 0, so across all adds each slot is
    // passed over at most once. The slot found is returned without moving past it, and set() then
    // replaces its marker.
    if (layout_.organisation == Organisation::relative)
      for (; first_maybe_empty_ < units_.size(); ++first_maybe_empty_)
        if (is_empty_slot(units_[first_maybe_empty_])) return units_[first_maybe_empty_];
    if (layout_.organisation == Organisation::line_sequential) {
      // When appending to a line file, a last line with no ending gets one so the new record
      // starts a line of its own. The end-of-file trailer is dropped rather than left between
      // records.
      if (!units_.empty() && units_.back().frame.empty()) units_.back().frame = disk::kLineEnding;
      trailer_.clear();
    }
    // The new unit lies past every existing one, and the caller fills it with set().
    units_.push_back({});
    return units_.back();
  }
  void set(Unit& unit, std::string record) {
    unit.bytes = std::move(record);
    // Record-sequential files have no frame, while relative and line files get the line ending.
    unit.frame =
        layout_.organisation == Organisation::record_sequential ? "" : std::string(disk::kLineEnding);
    unit.changed = true;
  }
  // The file's content becomes `units`; unchanged when it holds them already.
  void replace_all(std::vector<Unit> units) {
    const auto same = [](const Unit& a, const Unit& b) { return a.bytes == b.bytes && a.frame == b.frame; };
    // A trailer that is still held counts as a difference, so a file read with one is rewritten
    // without it.
    if (trailer_.empty() && std::equal(units.begin(), units.end(), units_.begin(), units_.end(), same))
      return;
    units_ = std::move(units);
    trailer_.clear();
    // whole_change_ makes changed() true even though the new units carry no changed flag.
    whole_change_ = true;
  }
  bool changed() const {
    return whole_change_ ||
           std::any_of(units_.begin(), units_.end(), [](const Unit& u) { return u.changed; });
  }

  bool lock_free() const {
    update::Fd fd;
    // A file that cannot be opened has no lock to conflict with, so it counts as free.
    if (update::open_file(std::string(layout_.file), O_RDONLY, update::Links::follow, fd) != 0) return true;
    // A shared lock that cannot be had means another process holds a conflicting one. The lock
    // only probes, so it is released at once.
    if (update::try_lock_bytes(fd.get(), update::LockKind::shared, 0, 0) != 0) return false;
    update::unlock_bytes(fd.get(), 0, 0);
    return true;
  }
  update::Status open_save() {
    file_.open_output();
    return file_.status();
  }
  // In pieces of about 64 KiB, so that the file is never held twice.
  void write_content() {
    std::string piece;
    for (const Unit& unit : units_) {
      piece += unit.bytes;
      piece += unit.frame;
      // std::exchange hands the full piece to the write and leaves piece empty for what follows.
      if (piece.size() >= kPiece) file_.write_bytes(std::exchange(piece, {}));
    }
    // The last, possibly short, piece goes out together with the trailer kept from reading.
    file_.write_bytes(piece + trailer_);
  }
  update::Status close_save() {
    file_.close();
    return file_.status();
  }
  void drop_save() { file_.close_without_saving(); }

 private:
  std::string split(std::string_view content) {
    switch (layout_.organisation) {
      case Organisation::relative:
        // A relative slot is the record followed by its marker, so each unit's frame is whatever
        // lies past the record length. Record-sequential units have no frame.
        return split_fixed(content, disk::slot_length(layout_.length));
      case Organisation::record_sequential:
        return split_fixed(content, layout_.length);
      case Organisation::line_sequential:
        return split_lines(content);
    }
    return {};
  }
  std::string split_fixed(std::string_view content, std::size_t length) {
    // A size that is not a whole number of units is refused rather than guessed at. An empty file
    // passes with no units.
    if (content.size() % length != 0) return "it ends with a record cut short; zkcheck tells more";
    for (std::size_t at = 0; at < content.size(); at += length) {
      const std::string_view unit = content.substr(at, length);
      const std::string_view frame = unit.substr(layout_.length);
      // The only frames accepted are none, the record marker and the empty-slot marker, and slots
      // are numbered from 1 in the message.
      if (!frame.empty() && frame != disk::kRecordMarker && frame != disk::kEmptySlotMarker)
        return "slot " + std::to_string(units_.size() + 1) + " is damaged; zkcheck tells more";
      units_.push_back({std::string(unit.substr(0, layout_.length)), std::string(frame)});
    }
    return "";
  }
  std::string split_lines(std::string_view content) {
    // The DOS end-of-file byte is set aside and written back after the records, so it is not read
    // as a line.
    if (content.ends_with(disk::kDosEndOfFile)) {
      trailer_ = disk::kDosEndOfFile;
      content.remove_suffix(1);
    }
    while (!content.empty()) {
      const std::size_t end = content.find(disk::kLineFeed);
      std::string_view line = content.substr(0, end);
      content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
      // A bare LF stays the frame as found, a CR just before LF makes the frame the line ending,
      // and a last line without LF has no frame. For example, "A" CR LF "B" gives A framed by the
      // line ending and B with none.
      std::string frame = end == std::string_view::npos ? "" : "\n";
      if (line.ends_with(disk::kCarriageReturn) && !frame.empty()) {
        line.remove_suffix(1);
        frame = disk::kLineEnding;
      }
      // A line longer than the record, or holding a CR or a NUL, is damage. The view is built with
      // an explicit length of 2 so that the NUL is part of the set.
      if (line.size() > layout_.length ||
          line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return "line " + std::to_string(units_.size() + 1) + " is damaged; zkcheck tells more";
      units_.push_back({std::string(line), frame});
    }
    return "";
  }

  const RecordLayout& layout_;
  // DataFile is used for the status check when reading and for the save, while the records
  // themselves live in units_.
  DataFile file_;
  std::vector<Unit> units_;
  std::string trailer_;
  std::size_t first_maybe_empty_ = 0;
  bool whole_change_ = false;
};

// ---------------------------------------------------------------- import

struct Column {
  // Left null for a heading that matches no field, so columns_ stays aligned with the cells even
  // while the headings are refused.
  const FieldLayout* field = nullptr;
  std::string heading;
};

class Importer {
  // A key record's six-digit record number reaches this far.
  static constexpr std::size_t kMostRecords = 999999;

 public:
  Importer(std::string_view csv_name, const Target& target, const ImportOptions& options,
           std::ostream& report, std::ostream& errors)
      : csv_name_(csv_name), target_(target), options_(options), report_(report), errors_(errors) {}

  ImportOutcome run(std::istream& csv) {
    // The whole CSV is held as this string, and CsvRows views into it, so it must live until the
    // last row is taken.
    const std::string text{std::istreambuf_iterator<char>(csv), std::istreambuf_iterator<char>()};
    CsvRows rows(text);
    CsvRow row;
    // Headings are checked before any data file is read, so a bad heading row touches nothing. The
    // comma operator reports the error, then returns.
    if (!rows.next(row)) return row_error(1, "", "no row of headings"), ImportOutcome::rows_wrong;
    if (!take_headings(row)) return ImportOutcome::rows_wrong;
    if (!read_files()) return ImportOutcome::not_written;
    // The index must be complete before rows are taken, so each row finds its key among the file's
    // records and among the rows added before it.
    index_keys();
    while (rows.next(row)) take_row(row);
    // Every row is taken even after one fails, so all bad cells are reported in one run, and any
    // failure writes nothing.
    if (rows_wrong_) return ImportOutcome::rows_wrong;
    if (target_.key_file) rebuild_keys();
    report_ << "zkimport: " << target_.master->file << ": " << added_
            << (options_.dry_run ? " to add, " : " added, ") << changed_
            << (options_.dry_run ? " to change\n" : " changed\n");
    // A dry run only reports the counts and the "would add" and "would change" lines; nothing is
    // opened for writing.
    if (options_.dry_run ||
        std::none_of(images_.begin(), images_.end(), [](const auto& i) { return i->changed(); }))
      return ImportOutcome::nothing_to_write;
    return write_all();
  }

 private:
  void row_error(std::size_t line, std::string_view heading, std::string_view why) {
    rows_wrong_ = true;
    errors_ << "zkimport: " << csv_name_ << " line " << line;
    if (!heading.empty()) errors_ << ", column \"" << heading << '"';
    errors_ << ": " << why << '\n';
  }

  bool take_headings(const CsvRow& headings) {
    for (const std::string& heading : headings.cells) {
      const auto& fields = target_.master->fields;
      // A heading matches a field when it equals that field's export heading, so a CSV made by the
      // export comes back with the same columns.
      const auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](const FieldLayout& f) { return heading_of(f.name) == heading; });
      if (field == fields.end()) {
        row_error(headings.line, heading, "not a column of " + std::string(target_.master->file));
      } else if (std::any_of(columns_.begin(), columns_.end(),
                             [&](const Column& c) { return c.field == &*field; })) {
        row_error(headings.line, heading, "given twice");
      }
      // The column is kept even when refused, so the positions that follow still line up with the
      // cells.
      columns_.push_back({field == fields.end() ? nullptr : &*field, heading});
    }
    // Every key field needs its column, since without one no key could be formed for a row.
    for (const std::string_view key : target_.key_fields) {
      const std::string heading = heading_of(key);
      if (std::none_of(columns_.begin(), columns_.end(),
                       [&](const Column& c) { return c.heading == heading; }))
        row_error(headings.line, heading, "the key column is missing");
    }
    return !rows_wrong_;
  }

  bool read_files() {
    // This order fixes images_: the master at 0, then the key file at 1 and the control file at 2
    // when the target has them. rebuild_keys relies on those indexes.
    for (const RecordLayout* file : {target_.master, target_.key_file, target_.control}) {
      if (!file) continue;
      images_.push_back(std::make_unique<FileImage>(*file));
      // The key file and its control record are written afresh from the
      // master file; damage in them is no reason to stop.
      if (const std::string problem = images_.back()->read(); !problem.empty() && file == target_.master) {
        errors_ << "zkimport: " << file->file << ": " << problem << "; nothing was written\n";
        return false;
      }
    }
    return true;
  }

  std::string key_of(std::string_view record) const {
    std::string key;
    for (const std::string_view name : target_.key_fields)
      key += update::field_bytes(record, target_.master->field(name));
    return key;
  }

  void index_keys() {
    FileImage& master = *images_.front();
    // Empty slots hold no key. Where two records share a key, emplace keeps the first, and rows
    // find that one.
    for (std::size_t i = 0; i < master.units().size(); ++i)
      if (!master.is_empty_slot(master.units()[i]))
        keys_.emplace(key_of(master.record_of(master.units()[i])), i);
  }

  void take_row(const CsvRow& row) {
    // A row must have exactly one cell per heading; a short or long row is refused whole.
    if (row.cells.size() != columns_.size())
      return row_error(
          row.line, "",
          std::to_string(row.cells.size()) + " cells under " + std::to_string(columns_.size()) + " headings");
    FileImage& master = *images_.front();
    std::string record;
    // The record starts with every field at its default, so columns the CSV leaves out still hold
    // well-formed bytes.
    for (const FieldLayout& field : target_.master->fields) record += default_bytes(field);
    std::vector<const FieldLayout*> given;
    bool good = true;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      // take_headings refuses any unknown heading before rows are taken, so every column here has
      // a field.
      const Converted value = field_bytes_of(*columns_[i].field, row.cells[i]);
      if (!value.why.empty()) {
        row_error(row.line, columns_[i].heading, value.why);
        good = false;
        continue;
      }
      record.replace(columns_[i].field->offset, columns_[i].field->width, value.bytes);
      given.push_back(columns_[i].field);
    }
    // A row with any bad cell adds and changes nothing, but each of its bad cells has been
    // reported.
    if (!good) return;
    const std::string key = key_of(record);
    const auto existing = keys_.find(key);
    if (existing == keys_.end()) {
      // A new record has its flag derived first, then takes the first empty slot or a place at the
      // end.
      derive_below_minimum(record, given, true);
      Unit& unit = master.add();
      const auto index = static_cast<std::size_t>(&unit - master.units().data());
      // Refused when the record's number would need a seventh digit in the key file.
      if (target_.key_file && index >= kMostRecords)
        return row_error(row.line, "",
                         "no room: a key record names at most record " + std::to_string(kMostRecords));
      keys_.emplace(key, index);
      master.set(unit, record);
      tell("add", key);
      ++added_;
      return;
    }
    // Without --update, an existing key is an error rather than an overwrite.
    if (!options_.update) return row_error(row.line, "", "key " + key + " exists; --update replaces it");
    Unit& unit = master.units()[existing->second];
    std::string updated = master.record_of(unit);
    // Only the fields the row gives are replaced, and the rest of the stored record stays as it
    // is.
    for (const FieldLayout* field : given)
      updated.replace(field->offset, field->width, update::field_bytes(record, *field));
    derive_below_minimum(updated, given, false);
    // A row that changes nothing is not counted and leaves the unit unmarked.
    if (updated == master.record_of(unit)) return;
    master.set(unit, updated);
    tell("change", key);
    ++changed_;
  }

  // An item's below-minimum flag, when its column is left out, follows from
  // the on-hand count and the minimum limit: for a new item always, for an
  // item updated when the row gives either of them.
  void derive_below_minimum(std::string& record, const std::vector<const FieldLayout*>& given,
                            bool new_item) const {
    // Only items have this flag.
    if (target_.master != &layout::kItem) return;
    const FieldLayout& flag = layout::kItem.field("below minimum");
    const FieldLayout& on_hand = layout::kItem.field("on hand");
    const FieldLayout& min_limit = layout::kItem.field("min limit");
    const auto is_given = [&](const FieldLayout& f) {
      return std::find(given.begin(), given.end(), &f) != given.end();
    };
    // A flag given in the row wins. On an update that gives neither count, the stored flag stays,
    // since nothing it depends on has changed.
    if (is_given(flag) || !(new_item || is_given(on_hand) || is_given(min_limit))) return;
    record[flag.offset] =
        below_minimum_flag(update::field_bytes(record, on_hand), update::field_bytes(record, min_limit));
  }

  void tell(std::string_view what, std::string_view key) {
    if (options_.dry_run) report_ << "would " << what << ' ' << key << '\n';
  }

  // The key file from the master file's records in key order, from key
  // record 1; the control record gives that range. Written whenever they
  // differ, so that any import puts right a pair that a run killed between
  // the two left disagreeing.
  void rebuild_keys() {
    std::vector<Unit> key_records;
    for (const auto& [key, index] : keys_) {
      char number[16];
      // The number is the master unit's place counted from 1, in six digits, so the unit at index
      // 0 gives the key followed by 000001.
      std::snprintf(number, sizeof number, "%06zu", index + 1);
      key_records.push_back({key + number, std::string(disk::kRecordMarker)});
    }
    char range[32];
    // The control record is 1 and the number after the last key record, six digits each, so three
    // keys give "000001000004".
    std::snprintf(range, sizeof range, "%06d%06zu", 1, key_records.size() + 1);
    // replace_all leaves a file whose records already match unchanged, so an import that adds no
    // key does not rewrite the key file.
    images_[1]->replace_all(std::move(key_records));
    images_[2]->replace_all({{range, std::string(disk::kLineEnding)}});
  }

  // Every save is opened before any is closed, so that a run holding one of
  // the files stops the import before anything is put in place.
  ImportOutcome write_all() {
    std::vector<FileImage*> saves;
    // Only images that changed are saved, and an unchanged key or control file is left alone.
    for (const auto& image : images_)
      if (image->changed()) saves.push_back(image.get());
    for (FileImage* image : saves) {
      // Every file is probed before any save is opened, so a file in use refuses the import with
      // nothing begun.
      if (!image->lock_free()) return refuse(*image, "another run is using it");
    }
    for (std::size_t i = 0; i < saves.size(); ++i) {
      if (const update::Status status = saves[i]->open_save(); status != update::status::ok) {
        // The saves opened so far are dropped, so the files on disk stay as they were.
        for (std::size_t k = 0; k < i; ++k) saves[k]->drop_save();
        return refuse(*saves[i], "cannot write it (file status " + std::string(status.text()) + ")");
      }
    }
    // All content is written before the first close.
    for (FileImage* image : saves) image->write_content();
    for (FileImage* image : saves) {
      if (const update::Status status = image->close_save(); status != update::status::ok) {
        // On the first close that fails, drop_save is called on every save and the failing file is
        // named.
        for (FileImage* rest : saves) rest->drop_save();
        errors_ << "zkimport: " << image->layout().file << ": not replaced (file status " << status.text()
                << ")\n";
        return ImportOutcome::not_written;
      }
    }
    return ImportOutcome::written;
  }

  ImportOutcome refuse(const FileImage& image, std::string_view why) {
    errors_ << "zkimport: " << image.layout().file << ": " << why << "; nothing was written\n";
    return ImportOutcome::not_written;
  }

  std::string_view csv_name_;
  const Target& target_;
  const ImportOptions& options_;
  std::ostream& report_;
  std::ostream& errors_;
  std::vector<Column> columns_;
  std::vector<std::unique_ptr<FileImage>> images_;  // the master, then its key file and control
  std::map<std::string, std::size_t> keys_;         // key to the master's unit
  std::size_t added_ = 0;
  std::size_t changed_ = 0;
  bool rows_wrong_ = false;
};

}  // namespace

const RecordLayout* importable_named(std::string_view name) {
  const RecordLayout* file = exportable_named(name);
  // Only files with a Target can be imported, so the parameter file, though exportable, cannot.
  return file && target_of(*file) ? file : nullptr;
}

ImportOutcome import_csv(std::istream& csv, std::string_view csv_name, const RecordLayout& into,
                         const ImportOptions& options, std::ostream& report, std::ostream& errors) {
  const Target* target = target_of(into);
  // A layout with no Target writes nothing and reports nothing.
  if (!target) return ImportOutcome::not_written;
  return Importer(csv_name, *target, options, report, errors).run(csv);
}

}  // namespace shop_tools
