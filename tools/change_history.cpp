/*
 * Reads the shop's change log into a History: each entry line opens an entry marked not confirmed,
 * and a later outcome line with the same id marks it done or failed. From that history, zkhistory
 * either lists the non-failed entries newest first as text or CSV with optional filters, prints
 * one entry in full, or takes one back. To take an entry back, the record at its position must
 * still hold the entry's new bytes; only then are the old bytes rewritten over them. Exit status
 * is 0, 1 when something is refused or log lines are damaged, and 2 when the tool cannot run.
 */
#include "tools/change_history.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>

#include "framing.h"
#include "tools/csv_export.h"
#include "update/data_file.h"

namespace shop_tools {
namespace {

namespace fs = std::filesystem;
using update::ChangeEntry;
using update::FieldChange;

// The exit-status line here must stay in step with the values that usage_error, undo and zkhistory
// return.
constexpr const char* kUsage =
    "usage: zkhistory [DIR] [--file NAME] [--key KEY] [--since YYYY-MM-DD] [--operator NAME] [--csv]\n"
    "       zkhistory [DIR] --show ID\n"
    "       zkhistory [DIR] --undo ID\n"
    "       zkhistory --help | --version\n"
    "  lists the changes saved in the shop in DIR (the current directory when none\n"
    "  is given), newest first; shows one in full; or takes one back.\n"
    "  Exit status: 0 done, 1 something refused, 2 could not run.\n";

// Filled only by parse_options; empty strings mean the filter or action was not requested.
struct Options {
  fs::path shop = ".";
  std::string file;
  std::string key;
  std::string since;
  std::string operator_name;
  bool csv = false;
  std::string show;
  std::string undo;
};

// ------------------------------------------------------------ reading

void apply_outcome(const update::ChangeOutcome& outcome, std::vector<HistoryEntry>& entries,
                   const std::unordered_map<std::string, std::size_t>& by_id) {
  // An outcome whose id never appeared as an entry is dropped.
  const auto found = by_id.find(outcome.id);
  if (found == by_id.end()) return;
  HistoryEntry& entry = entries[found->second];
  // Any status other than ok marks the entry failed. A second outcome for the same id overwrites
  // the first.
  entry.state = outcome.status == update::status::ok ? EntryState::done : EntryState::failed;
  entry.status = outcome.status;
}

std::optional<std::size_t> find_entry(const History& history, std::string_view id) {
  // Returns the earliest entry with that id. read_history's by_id instead points outcomes at the
  // latest one.
  for (std::size_t i = 0; i < history.entries.size(); ++i) {
    if (history.entries[i].change.id == id) return i;
  }
  return std::nullopt;
}

// ------------------------------------------------------------ the file

const update::RecordLayout* layout_of(std::string_view file) {
  // Null for any file not named in kDataFiles; undo refuses such entries.
  for (const update::RecordLayout* layout : update::disk::kDataFiles) {
    if (layout->file == file) return layout;
  }
  return nullptr;
}

std::string padded(std::string record, std::size_t length) {
  // Short records are padded with spaces to the layout length, and longer ones are returned whole,
  // not truncated.
  if (record.size() < length) record.resize(length, ' ');
  return record;
}

// ------------------------------------------------------------ writing

std::string shown(std::string_view cp437) { return "\"" + text_cell(cp437) + "\""; }

std::string changes_text(const ChangeEntry& change) {
  std::string text;
  for (const FieldChange& field : change.changes) {
    if (!text.empty()) text += "; ";
    // Gives, for example, a: "x" → "y"; b: "p" → "q", and then " (undoes ID)" when the entry takes
    // another back.
    text += field.field + ": " + shown(field.old_value) + " → " + shown(field.new_value);
  }
  if (!change.undoes.empty())
    text += (text.empty() ? "" : " ") + std::string("(undoes ") + change.undoes + ")";
  return text;
}

std::string state_text(const fs::path& shop, const HistoryEntry& entry) {
  switch (entry.state) {
    case EntryState::done:
      return "done";
    case EntryState::failed:
      return "failed, status " + std::string(entry.status.text());
    case EntryState::not_confirmed:
      // Only unconfirmed entries touch the shop file: each is judged by re-reading the record's
      // bytes now.
      return file_holds_new_record(shop, entry.change)
                 ? "not confirmed, the file holds the new record"
                 : "not confirmed, the file does not hold the new record";
  }
  // Reached only for a state value outside the three cases.
  return {};
}

bool selected(const HistoryEntry& entry, const Options& options) {
  const ChangeEntry& change = entry.change;
  // Failed entries are never listed. --since compares the first ten characters of the time as
  // text, which orders correctly only because both sides are YYYY-MM-DD.
  return entry.state != EntryState::failed && (options.file.empty() || change.file == options.file) &&
         (options.key.empty() || change.key == options.key) &&
         (options.since.empty() || change.time.substr(0, 10) >= options.since) &&
         (options.operator_name.empty() || change.user == options.operator_name);
}

void list_text(const History& history, const Options& options, std::ostream& out) {
  // The log is appended in time order, so walking it backwards lists newest first.
  for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry) {
    if (!selected(*entry, options)) continue;
    const ChangeEntry& change = entry->change;
    out << change.id << "  " << change.time << "  " << change.user << "  " << change.file << "  "
        << text_cell(change.key) << "  " << changes_text(change);
    // Only unconfirmed entries get a state note, so listing them reads the data file once each.
    if (entry->state == EntryState::not_confirmed) out << " (" << state_text(options.shop, *entry) << ")";
    out << '\n';
  }
}

// A row per changed field.
void list_csv(const History& history, const Options& options, std::ostream& out) {
  // Eleven columns, matching the eleven cells written per row below.
  out << csv_row(
      {"id", "time", "operator", "terminal", "file", "key", "field", "old", "new", "undoes", "state"});
  for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry) {
    if (!selected(*entry, options)) continue;
    const ChangeEntry& change = entry->change;
    // The state goes out as is, without text_cell, unlike every other cell.
    const std::string state = state_text(options.shop, *entry);
    std::vector<FieldChange> fields = change.changes;
    // An entry that changed no field still gets one row, with empty field, old and new cells.
    if (fields.empty()) fields.push_back({});
    for (const FieldChange& field : fields) {
      out << csv_row({text_cell(change.id), text_cell(change.time), text_cell(change.user),
                      text_cell(change.terminal), text_cell(change.file), text_cell(change.key),
                      text_cell(field.field), text_cell(field.old_value), text_cell(field.new_value),
                      text_cell(change.undoes), state});
    }
  }
}

void show_entry(const HistoryEntry& entry, const fs::path& shop, std::ostream& out) {
  const ChangeEntry& change = entry.change;
  out << "id:         " << change.id << '\n'
      << "time:       " << change.time << '\n'
      << "operator:   " << change.user << (change.terminal.empty() ? "" : " on " + change.terminal) << '\n'
      << "program:    " << change.program << ' ' << change.version << '\n'
      << "file:       " << change.file << '\n'
      << "key:        " << text_cell(change.key) << '\n'
      << "position:   byte " << change.position << '\n'
      << "state:      " << state_text(shop, entry) << '\n';
  if (!change.undoes.empty()) out << "undoes:     " << change.undoes << '\n';
  for (const FieldChange& field : change.changes) {
    out << "changed:    " << field.field << ": " << shown(field.old_value) << " → " << shown(field.new_value)
        << '\n';
  }
  out << "old record: " << shown(change.old_record) << '\n'
      << "new record: " << shown(change.new_record) << '\n';
}

// ------------------------------------------------------------ undo

// The later entries that changed each field of the record in which it now
// differs from the entry's new bytes.
std::string changed_since(const History& history, std::size_t index, const std::string& now) {
  const ChangeEntry& change = history.entries[index].change;
  std::string told;
  for (const FieldChange& field : update::changed_fields(change.file, change.new_record, now)) {
    std::string by = "by no logged change";
    // later starts at size and is decremented after the test, so it visits size − 1 down to index
    // + 1. With five entries and index 1, it visits 4, 3 and 2, so the newest matching entry is
    // named.
    for (std::size_t later = history.entries.size(); later-- > index + 1;) {
      const HistoryEntry& other = history.entries[later];
      // Only non-failed entries on the same file and byte position count as touching this record.
      if (other.state == EntryState::failed || other.change.file != change.file ||
          other.change.position != change.position)
        continue;
      const auto& fields = other.change.changes;
      if (std::any_of(fields.begin(), fields.end(),
                      [&](const FieldChange& f) { return f.field == field.field; })) {
        by = "by entry " + other.change.id;
        break;
      }
    }
    // Builds, for example, "a by entry X, b by no logged change".
    told += (told.empty() ? "" : ", ") + field.field + " " + by;
  }
  return told;
}

// Reads the record at `position`: relative files by number, the others in turn.
void read_record_at(update::DataFile& file, std::uint64_t position) {
  // For relative files, the record number is the position divided by the slot length, plus 1: with
  // slot length L, position 2L is record 3.
  if (file.organisation() == update::Organisation::relative) {
    file.set_relative_record_number(
        static_cast<std::uint32_t>(position / update::disk::slot_length(file.record_length()) + 1));
    file.read_by_number();
    return;
  }
  // Other files are read forward until a read fails or the read offset reaches the position. undo
  // then insists the offset equals it exactly, so a position inside a record is refused.
  do {
    file.read_next();
  } while (file.status().is_success() && file.offset_read() < position);
}

int undo(const History& history, const Options& options, std::ostream& out, std::ostream& errors) {
  const std::optional<std::size_t> index = find_entry(history, options.undo);
  if (!index) {
    errors << "zkhistory: no entry " << options.undo << '\n';
    return 1;
  }
  const HistoryEntry& entry = history.entries[*index];
  const ChangeEntry& change = entry.change;
  const update::RecordLayout* layout = layout_of(change.file);
  // Failed entries, unknown files and entries without old bytes are refused with status 1.
  if (entry.state == EntryState::failed || layout == nullptr || change.old_record.empty()) {
    errors << "zkhistory: entry " << change.id << " has no saved change to take back\n";
    return 1;
  }
  update::DataFile file((options.shop / change.file).string(), layout->organisation,
                        static_cast<std::uint16_t>(layout->length));
  file.open_input_output();
  if (file.status().is_success()) read_record_at(file, change.position);
  // An open or read failure, or a read that lands elsewhere, means the tool cannot run, so it
  // returns status 2 rather than 1.
  if (!file.status().is_success() || file.offset_read() != change.position) {
    errors << "zkhistory: " << change.file << " - STATUS = " << file.status().text() << '\n';
    return 2;
  }
  const std::string now = file.record_area();
  // The comparison is against the padded new record, since record_area holds a full layout length.
  if (now != padded(change.new_record, layout->length)) {
    errors << "zkhistory: entry " << change.id << " not undone: " << change.file << ' '
           << text_cell(change.key) << " has changed since: " << changed_since(history, *index, now) << '\n';
    return 1;
  }
  // The old bytes are padded the same way so the rewrite covers the whole record.
  file.record_area() = padded(change.old_record, layout->length);
  file.set_undoing(change.id);
  file.rewrite();
  // This status is tested before the general failure below, so a concurrent change is a refusal
  // (1) and not a run error (2).
  if (file.status() == update::status::changed_since_read) {
    errors << "zkhistory: entry " << change.id << " not undone: another run changed the record meanwhile\n";
    return 1;
  }
  if (!file.status().is_success()) {
    errors << "zkhistory: " << change.file << " - STATUS = " << file.status().text() << '\n';
    return 2;
  }
  out << "entry " << change.id << " undone\n";
  return 0;
}

// ------------------------------------------------------------ arguments

int usage_error(std::string_view problem, std::ostream& errors) {
  // Every argument problem prints the reason followed by the full usage, and returns 2.
  errors << "zkhistory: " << problem << '\n' << kUsage;
  return 2;
}

bool is_date(std::string_view text) {
  // Checks only the shape: any digits fill the eight places, so 9999-99-99 passes.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Empty when the arguments make sense; else the problem.
std::string parse_options(const std::vector<std::string_view>& args, Options& options) {
  // Each valued option takes the next argument whole, even one starting with "-". A repeated
  // option keeps the last value.
  const std::map<std::string_view, std::string*> valued = {
      {"--file", &options.file},   {"--key", &options.key},
      {"--since", &options.since}, {"--operator", &options.operator_name},
      {"--show", &options.show},   {"--undo", &options.undo}};
  bool have_dir = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (const auto option = valued.find(args[i]); option != valued.end()) {
      if (i + 1 == args.size() || args[i + 1].empty()) return std::string(args[i]) + " needs a value";
      *option->second = args[++i];
    } else if (args[i] == "--csv") {
      options.csv = true;
    } else if (args[i].starts_with('-')) {
      return "unknown option " + std::string(args[i]);
    } else if (have_dir) {
      return "one directory at a time";
    } else {
      options.shop = args[i];
      have_dir = true;
    }
  }
  // Validated after the loop, so the order of arguments does not matter.
  if (!options.since.empty() && !is_date(options.since)) return "--since takes a date as YYYY-MM-DD";
  if (!options.show.empty() && !options.undo.empty()) return "--show and --undo go alone";
  return {};
}

}  // namespace

bool read_log_lines(
    const fs::path& shop,
    const std::function<void(std::size_t, const std::optional<update::LogLine>&)>& line_read) {
  // kChangeLogName is resolved inside the shop directory given on the command line.
  const fs::path path = shop / update::disk::kChangeLogName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code error;
    // A log that does not exist counts as an empty history. One that exists but cannot be opened,
    // or whose existence cannot be checked, is a failure.
    return !fs::exists(path, error) && !error;
  }
  std::string line;
  // Lines are numbered from 1 so damaged ones can be reported by line; a parse failure arrives as
  // nullopt.
  for (std::size_t number = 1; std::getline(in, line); ++number)
    line_read(number, update::parse_log_line(line));
  return !in.bad();
}

bool file_holds_new_record(const fs::path& shop, const ChangeEntry& change) {
  std::ifstream in(shop / change.file, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(change.position));
  // Exactly as many bytes as the logged new record are read; a short read makes in false, so the
  // answer is no.
  std::string now(change.new_record.size(), '\0');
  in.read(now.data(), static_cast<std::streamsize>(now.size()));
  return in && now == change.new_record;
}

bool read_history(const fs::path& shop, History& history, std::ostream& errors) {
  std::unordered_map<std::string, std::size_t> by_id;
  const bool read =
      read_log_lines(shop, [&](std::size_t number, const std::optional<update::LogLine>& parsed) {
        if (!parsed) {
          history.damaged_lines.push_back(number);
        } else if (parsed->outcome) {
          apply_outcome(*parsed->outcome, history.entries, by_id);
        } else {
          // A repeated id repoints by_id at the newer entry, so later outcomes apply to it.
          by_id[parsed->entry->id] = history.entries.size();
          // Every entry starts unconfirmed, with status ok, until an outcome line changes it.
          history.entries.push_back({*parsed->entry, EntryState::not_confirmed, update::status::ok});
        }
      });
  if (!read) errors << "zkhistory: " << (shop / update::disk::kChangeLogName).string() << " cannot be read\n";
  return read;
}

int zkhistory(const std::vector<std::string_view>& args, std::string_view version, std::ostream& out,
              std::ostream& errors) {
  // --help and --version are honoured only when given alone; otherwise they fall to parse_options
  // as unknown options.
  if (args.size() == 1 && args[0] == "--help") {
    out << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "zkhistory " << version << '\n';
    return 0;
  }
  Options options;
  if (const std::string problem = parse_options(args, options); !problem.empty()) {
    return usage_error(problem, errors);
  }
  std::error_code error;
  if (!fs::is_directory(options.shop, error)) {
    errors << "zkhistory: " << options.shop.string() << " is not a directory\n";
    return 2;
  }
  History history;
  if (!read_history(options.shop, history, errors)) return 2;
  for (const std::size_t line : history.damaged_lines) {
    errors << "zkhistory: " << update::disk::kChangeLogName << " line " << line << " is damaged; skipped\n";
  }
  // Damaged lines are skipped but still raise the exit status to 1.
  int status = history.damaged_lines.empty() ? 0 : 1;
  if (!options.undo.empty()) {
    // The program name and version are set before undo rewrites the record.
    update::set_logging_program("zkhistory", std::string(version));
    // std::max keeps the worse of the damaged-log status and the undo result.
    return std::max(status, undo(history, options, out, errors));
  }
  if (!options.show.empty()) {
    const std::optional<std::size_t> index = find_entry(history, options.show);
    if (!index) {
      errors << "zkhistory: no entry " << options.show << '\n';
      // An unknown id returns 1 even when the log was clean.
      return 1;
    }
    show_entry(history.entries[*index], options.shop, out);
    return status;
  }
  if (options.csv) {
    list_csv(history, options, out);
  } else {
    list_text(history, options, out);
  }
  return status;
}

}  // namespace shop_tools
