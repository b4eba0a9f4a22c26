/*
 * Keeps a log of JSON lines beside the data files, recording record changes to a fixed set of
 * files. LoggedSave::announce builds one intended-change line per changed record, with the
 * identity set by set_logging_program, the time, the user, the terminal, the key, the differing
 * fields and both whole records. It appends all of them under a lock and syncs the log.
 * LoggedSave::conclude later appends one outcome line per announced id, using the path announce
 * remembered. Record text is code page 437 bytes, written as JSON strings by append_text and read
 * back by JsonReader for parse_log_line, which accepts either kind of line.
 */
#include "update/change_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "framing.h"
#include "platform/cp437.h"
#include "update/file_io.h"
#include "update/side_files.h"

namespace update {
namespace {

// ------------------------------------------------------------ writing

// Code page 437 bytes as the text of a JSON string: printable bytes as their
// characters in UTF-8, control bytes as escapes, so that every byte comes back.
void append_text(std::string& out, std::string_view cp437) {
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else if (byte < 0x80) {
      out += c;
    } else {
      platform::append_utf8(out, platform::cp437_to_unicode(byte));
    }
  }
}

void append_member(std::string& out, std::string_view name, std::string_view cp437) {
  out += '"';
  out += name;
  out += "\":\"";
  append_text(out, cp437);
  out += '"';
}

// ------------------------------------------------------------ reading

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // A newline is not a blank, so a line still ending in '\n' fails this check.
  bool at_end() {
    skip_blanks();
    return next_ == text_.size();
  }
  bool take(char c) {
    skip_blanks();
    if (next_ >= text_.size() || text_[next_] != c) return false;
    ++next_;
    return true;
  }
  bool peek(char c) {
    skip_blanks();
    return next_ < text_.size() && text_[next_] == c;
  }
  // A string, as code page 437 bytes; false when it is not one or holds a
  // character that code page 437 has not.
  bool string(std::string& out) {
    // On failure `out` keeps whatever was decoded before the bad character.
    out.clear();
    if (!take('"')) return false;
    while (next_ < text_.size()) {
      const char c = text_[next_++];
      if (c == '"') return true;
      char32_t code_point = 0;
      if (c == '\\') {
        if (!escape(code_point)) return false;
      } else if (!utf8(static_cast<unsigned char>(c), code_point)) {
        return false;
      }
      const int byte =
          code_point < 0x80 ? static_cast<int>(code_point) : platform::unicode_to_cp437(code_point);
      if (byte < 0) return false;
      out += static_cast<char>(byte);
    }
    // Text ending before the closing quote is a failure.
    return false;
  }
  bool number(std::uint64_t& out) {
    skip_blanks();
    const std::size_t first = next_;
    out = 0;
    // Nineteen digits always fit in 64 bits. A twentieth digit is left unread, so the following
    // take(',') or take('}') fails and the line is rejected.
    while (next_ < text_.size() && text_[next_] >= '0' && text_[next_] <= '9' && next_ - first < 19) {
      out = out * 10 + static_cast<std::uint64_t>(text_[next_++] - '0');
    }
    return next_ > first;
  }

 private:
  void skip_blanks() {
    while (next_ < text_.size() && (text_[next_] == ' ' || text_[next_] == '\t' || text_[next_] == '\r'))
      ++next_;
  }
  bool escape(char32_t& code_point) {
    if (next_ >= text_.size()) return false;
    const char c = text_[next_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        // '/' is accepted although append_text never writes it escaped.
        code_point = static_cast<unsigned char>(c);
        return true;
      case 'b':
        code_point = '\b';
        return true;
      case 'f':
        code_point = '\f';
        return true;
      case 'n':
        code_point = '\n';
        return true;
      case 'r':
        code_point = '\r';
        return true;
      case 't':
        code_point = '\t';
        return true;
      case 'u':
        return hex4(code_point);
      default:
        return false;
    }
  }
  bool hex4(char32_t& code_point) {
    // next_ never exceeds the size, so this subtraction cannot wrap.
    if (text_.size() - next_ < 4) return false;
    code_point = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[next_++];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return false;
      }
      code_point = code_point * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }
  // Only one-, two- and three-byte forms are decoded, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  // Four-byte leads and stray continuation bytes fail.
  bool utf8(unsigned char lead, char32_t& code_point) {
    int more = 0;
    if (lead < 0x80) {
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code_point = lead & 0x1F;
      more = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code_point = lead & 0x0F;
      more = 2;
    } else {
      return false;  // code page 437 has nothing beyond the first plane's three-byte forms
    }
    for (; more > 0; --more) {
      if (next_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[next_++]);
      if ((c & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (c & 0x3F);
    }
    return true;
  }

  std::string_view text_;
  std::size_t next_ = 0;
};

// An empty array is accepted. Each object needs at least one member and a non-empty "field".
// Members may come in any order, a repeated name keeps its last value, and an unknown name rejects
// the line.
bool parse_changes(JsonReader& in, std::vector<FieldChange>& changes) {
  if (!in.take('[')) return false;
  if (in.take(']')) return true;
  do {
    FieldChange change;
    if (!in.take('{')) return false;
    std::string name;
    do {
      if (!in.string(name) || !in.take(':')) return false;
      std::string* value = name == "field" ? &change.field
                           : name == "old" ? &change.old_value
                           : name == "new" ? &change.new_value
                                           : nullptr;
      if (value == nullptr || !in.string(*value)) return false;
    } while (in.take(','));
    if (!in.take('}') || change.field.empty()) return false;
    changes.push_back(std::move(change));
  } while (in.take(','));
  return in.take(']');
}

// "outcome" and "status" go to separate strings rather than the entry, so parse_log_line can tell
// an outcome line from an entry line.
std::string* text_member(ChangeEntry& entry, std::string& outcome, std::string& status,
                         std::string_view name) {
  if (name == "id") return &entry.id;
  if (name == "time") return &entry.time;
  if (name == "user") return &entry.user;
  if (name == "terminal") return &entry.terminal;
  if (name == "program") return &entry.program;
  if (name == "version") return &entry.version;
  if (name == "file") return &entry.file;
  if (name == "key") return &entry.key;
  if (name == "old") return &entry.old_record;
  if (name == "new") return &entry.new_record;
  if (name == "undoes") return &entry.undoes;
  if (name == "outcome") return &outcome;
  if (name == "status") return &status;
  return nullptr;
}

// ------------------------------------------------------------ the files logged

struct LoggedFile {
  const RecordLayout& layout;
  std::size_t key_offset;
  std::size_t key_width;
};

// record_key cuts the key from a record by these offsets, so an analysis record's key is its bytes
// 2 and 3.
const LoggedFile kLoggedFiles[] = {
    {layout::kVendor, 0, 8},      // vendor code
    {layout::kItem, 0, 16},       // item number: cat, grp and element
    {layout::kStaff, 0, 3},       // Personal ID
    {layout::kAnalysis, 2, 2},    // year
    {layout::kParameters, 0, 1},  // the parameter record's type
};

const LoggedFile* logged_file(std::string_view file) {
  for (const LoggedFile& logged : kLoggedFiles) {
    if (logged.layout.file == file) return &logged;
  }
  return nullptr;
}

std::span<const FieldLayout> fields_of(std::string_view file, std::string_view record) {
  const LoggedFile* logged = logged_file(file);
  if (logged == nullptr) return {};
  // Parameter records have one layout per type, chosen by the record's first byte. An empty record
  // is looked up as ' ', and an unknown type gives no fields.
  if (&logged->layout != &layout::kParameters) return logged->layout.fields;
  const auto* parameters = layout::parameter_record_layout(record.empty() ? ' ' : record[0]);
  return parameters == nullptr ? std::span<const FieldLayout>{} : parameters->fields;
}

// (5, 5) gives "byte 5" and (40, 41) gives "bytes 40-41".
std::string byte_range_name(std::size_t first, std::size_t last) {
  return first == last ? "byte " + std::to_string(first)
                       : "bytes " + std::to_string(first) + "-" + std::to_string(last);
}

// ------------------------------------------------------------ appending

struct Identity {
  std::string program = "zkupd";
  std::string version;
};
// Shared by every LoggedSave in the process until set_logging_program or set_change_logging
// replaces them.
Identity identity;
ChangeLogging logging_now = ChangeLogging::on;

std::string base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Example: 2024-01-31T09:15:00+0100 is 24 characters, and inserting at 22 gives +01:00. Any other
// length is returned as strftime wrote it.
std::string local_time_with_offset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string time(text);
  if (time.size() == 24) time.insert(22, ":");  // +0100 as +01:00
  return time;
}

std::string login_name() {
  const passwd* entry = getpwuid(getuid());
  // Falls back to the numeric user id when the account has no password entry.
  return entry != nullptr ? entry->pw_name : std::to_string(getuid());
}

std::string terminal_name() {
  const char* name = ttyname(STDIN_FILENO);
  // Empty when standard input is not a terminal.
  if (name == nullptr) return "";
  std::string_view path(name);
  if (path.starts_with("/dev/")) path.remove_prefix(5);
  return std::string(path);
}

// Unique among the entries of all runs: the second, the process and a count.
std::string new_entry_id() {
  // The count is shared by all calls in the process. This keeps ids from one second and process
  // distinct, while pid and time separate runs.
  static std::uint64_t count = 0;
  return std::to_string(std::time(nullptr)) + "-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

// Opens the log for appending, creating it when missing; never through a
// link, and only a plain file.
int open_log(const std::string& path, std::uint32_t permissions, Fd& log) {
  // Opening without creation is tried first. Creation is new-only, with the permissions limited to
  // read and write bits. EEXIST means another process created the log in between, so it is simply
  // opened again.
  int error = open_file(path, O_RDWR | O_APPEND, Links::refuse, log);
  if (error == ENOENT) {
    error = open_file(path, O_RDWR | O_APPEND, Links::refuse, log, Creation::new_only,
                      static_cast<mode_t>(permissions & 0666));
    if (error == EEXIST) error = open_file(path, O_RDWR | O_APPEND, Links::refuse, log);
  }
  if (error) return error;
  FileInfo info;
  if ((error = describe(log.get(), info))) return error;
  // Made blocking so the lock and the writes wait rather than fail.
  if (!info.plain) return EINVAL;
  return make_blocking(log.get());
}

// Appends `lines` to the open log under a lock on all of it, so that a
// failed append can be cut off again without touching another run's
// entries. A line that a killed run left unfinished is ended first, so
// that it stays one damaged line of its own.
int append_locked(int log, std::string_view lines) {
  const ByteLock whole_log(log, 0, 0);
  if (whole_log.error()) return whole_log.error();
  FileInfo info;
  if (const int error = describe(log, info)) return error;
  std::string appended;
  // Reads the last byte at offset size-1. If it is not '\n', a newline is prepended to the new
  // lines.
  if (info.size > 0) {
    char last = '\n';
    std::size_t got = 0;
    if (const int error = read_fully(log, &last, 1, info.size - 1, got)) return error;
    if (last != '\n') appended = "\n";
  }
  appended += lines;
  if (const int error = append_whole(log, appended)) {
    // Cuts back to the size seen under the lock, so only this append is removed. A failed truncate
    // is ignored and the append's error is returned.
    static_cast<void>(truncate_file(log, info.size));
    return error;
  }
  return 0;
}

}  // namespace

// Members are written in a fixed order. "undoes" appears only when non-empty, and the line ends
// with '\n' so each entry is one log line.
std::string intended_line(const ChangeEntry& entry) {
  std::string out = "{";
  append_member(out, "id", entry.id);
  for (const auto& [name, value] : {std::pair<std::string_view, const std::string*>{"time", &entry.time},
                                    {"user", &entry.user},
                                    {"terminal", &entry.terminal},
                                    {"program", &entry.program},
                                    {"version", &entry.version},
                                    {"file", &entry.file},
                                    {"key", &entry.key}}) {
    out += ',';
    append_member(out, name, *value);
  }
  out += ",\"position\":" + std::to_string(entry.position) + ",\"changes\":[";
  for (const FieldChange& change : entry.changes) {
    // Comparing addresses puts a comma before every change except the first.
    if (&change != &entry.changes.front()) out += ',';
    out += '{';
    append_member(out, "field", change.field);
    out += ',';
    append_member(out, "old", change.old_value);
    out += ',';
    append_member(out, "new", change.new_value);
    out += '}';
  }
  out += "],";
  append_member(out, "old", entry.old_record);
  out += ',';
  append_member(out, "new", entry.new_record);
  if (!entry.undoes.empty()) {
    out += ',';
    append_member(out, "undoes", entry.undoes);
  }
  out += "}\n";
  return out;
}

// A done line carries no status. A failed line carries the status text, which parse_log_line
// requires to be two characters.
std::string outcome_line(const ChangeOutcome& outcome) {
  std::string out = "{";
  append_member(out, "id", outcome.id);
  if (outcome.status == status::ok) {
    out += ",\"outcome\":\"done\"}\n";
  } else {
    out += ",\"outcome\":\"failed\",";
    append_member(out, "status", outcome.status.text());
    out += "}\n";
  }
  return out;
}

// The presence of "outcome" picks the kind. An outcome line must be "done" with no status, or
// "failed" with a two-character status other than ok's. An entry line needs "position", "changes",
// "file" and "time". Both kinds need a non-empty id.
std::optional<LogLine> parse_log_line(std::string_view line) {
  JsonReader in(line);
  ChangeEntry entry;
  std::string outcome;
  std::string status;
  bool has_position = false;
  bool has_changes = false;
  if (!in.take('{')) return std::nullopt;
  std::string name;
  do {
    if (!in.string(name) || !in.take(':')) return std::nullopt;
    if (name == "position") {
      if (!in.number(entry.position)) return std::nullopt;
      has_position = true;
    } else if (name == "changes") {
      if (!parse_changes(in, entry.changes)) return std::nullopt;
      has_changes = true;
    } else {
      std::string* value = text_member(entry, outcome, status, name);
      if (value == nullptr || !in.string(*value)) return std::nullopt;
    }
  } while (in.take(','));
  // The closing brace must end the text.
  if (!in.take('}') || !in.at_end() || entry.id.empty()) return std::nullopt;
  LogLine parsed;
  if (!outcome.empty()) {
    if (outcome == "done" && status.empty()) {
      parsed.outcome = ChangeOutcome{entry.id, status::ok};
    } else if (outcome == "failed" && status.size() == 2 && status != status::ok.text()) {
      parsed.outcome = ChangeOutcome{entry.id, Status(status)};
    } else {
      return std::nullopt;
    }
    return parsed;
  }
  if (!has_position || !has_changes || entry.file.empty() || entry.time.empty()) return std::nullopt;
  parsed.entry = std::move(entry);
  return parsed;
}

// Every file counts as unlogged while logging is off.
bool is_logged_file(std::string_view file) {
  return logging_now == ChangeLogging::on && logged_file(file) != nullptr;
}

std::string record_key(std::string_view file, std::string_view record) {
  const LoggedFile* logged = logged_file(file);
  // A record shorter than the key offset has an empty key. One ending inside the key gives only
  // the bytes present.
  if (logged == nullptr || record.size() < logged->key_offset) return "";
  return std::string(record.substr(logged->key_offset, logged->key_width));
}

// Fields of the layout are compared one by one. Bytes past the last listed field's end, up to the
// longer record's length, are compared as one range. Fields ending at 40 with 42-byte records give
// "bytes 40-41".
std::vector<FieldChange> changed_fields(std::string_view file, std::string_view old_record,
                                        std::string_view new_record) {
  std::vector<FieldChange> changes;
  auto compare = [&](std::string_view name, std::size_t offset, std::size_t width) {
    // Clamping keeps substr from throwing on a short record, so missing bytes compare as empty.
    const std::string_view old_value = old_record.substr(std::min(offset, old_record.size()), width);
    const std::string_view new_value = new_record.substr(std::min(offset, new_record.size()), width);
    if (old_value != new_value)
      changes.push_back({std::string(name), std::string(old_value), std::string(new_value)});
  };
  std::size_t described = 0;
  // The new record selects the layout, which matters for parameter records.
  for (const FieldLayout& field : fields_of(file, new_record)) {
    compare(field.name, field.offset, field.width);
    described = field.end();
  }
  const std::size_t length = std::max(old_record.size(), new_record.size());
  if (length > described) compare(byte_range_name(described, length - 1), described, length - described);
  return changes;
}

void set_logging_program(std::string program, std::string version) {
  identity = {std::move(program), std::move(version)};
}

void set_change_logging(ChangeLogging logging) { logging_now = logging; }

// "/d/ANALS.DAT" gives "/d/" plus the log name. A path without a slash gives the bare log name.
std::string change_log_path(const std::string& data_path) {
  const std::size_t slash = data_path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : data_path.substr(0, slash + 1);
  return directory + std::string(disk::kChangeLogName);
}

// ids_ is cleared first, so an unlogged file, an all-unchanged batch or a failed append leaves
// conclude with nothing to do. All lines go in one locked append and are synced. log_path_ and
// ids_ are set only after success, and the error code is returned otherwise.
int LoggedSave::announce(const std::string& data_path, std::uint32_t permissions,
                         const std::vector<RecordChange>& changes, const std::string& undoes) {
  ids_.clear();
  const std::string file = base_name(data_path);
  if (!is_logged_file(file)) return 0;
  std::string lines;
  std::vector<std::string> ids;
  for (const RecordChange& change : changes) {
    if (change.old_record == change.new_record) continue;
    // Every entry of the batch gets the same `undoes` value.
    ChangeEntry entry{new_entry_id(),
                      local_time_with_offset(),
                      login_name(),
                      terminal_name(),
                      identity.program,
                      identity.version,
                      file,
                      record_key(file, change.new_record),
                      change.position,
                      changed_fields(file, change.old_record, change.new_record),
                      change.old_record,
                      change.new_record,
                      undoes};
    lines += intended_line(entry);
    ids.push_back(std::move(entry.id));
  }
  if (ids.empty()) return 0;
  Fd log;
  const std::string path = change_log_path(data_path);
  int error = open_log(path, permissions, log);
  if (!error) error = append_locked(log.get(), lines);
  if (!error) error = sync_file(log.get());
  if (error) return error;
  log_path_ = path;
  ids_ = std::move(ids);
  return 0;
}

// Every announced id gets the same result. If the log cannot be opened, ids_ is kept, so a later
// call tries again. A failed append is ignored and ids_ is cleared.
void LoggedSave::conclude(const Status& result) {
  if (ids_.empty()) return;
  std::string lines;
  for (const std::string& id : ids_) lines += outcome_line({id, result});
  Fd log;
  // The log is not created here, because announce already made it.
  if (open_file(log_path_, O_RDWR | O_APPEND, Links::refuse, log) != 0 || make_blocking(log.get()) != 0)
    return;
  static_cast<void>(append_locked(log.get(), lines));
  ids_.clear();
}

}  // namespace update
