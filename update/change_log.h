// The change log of a shop: every save of a record appends an entry to
// CHANGES.LOG in the shop directory, one JSON object a line, the files' code
// page 437 text written as UTF-8.
//
// Before a record is written, its entry goes in marked as intended: the
// time, the operator (login name of the real user and terminal), the
// program, the file, the record's key and byte position, each changed field
// with its old and new value, and the whole old and new record. After the
// write, a second line with the same ID tells the outcome: "done", or
// "failed" with the file status. An intended entry without an outcome is
// "not confirmed": the run was killed, and the file tells whether the write
// happened. A log that cannot be written stops the save before any byte of
// the data file changes.
//
// A save's lines go in with one append, under a lock on the whole log, so
// that two operators' entries never interleave and an append cut short (a
// full disk) is cut off again. The log is opened without following a link,
// only as a plain file, and is created at the mode of the data file it
// records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record_layout.h"
#include "status.h"

namespace update {

struct FieldChange {
  std::string field;
  std::string old_value;  // code page 437 bytes
  std::string new_value;
  bool operator==(const FieldChange&) const = default;
};

struct ChangeEntry {
  std::string id;
  std::string time;  // 2026-12-15T09:30:00+01:00
  std::string user;
  std::string terminal;
  std::string program;
  std::string version;
  std::string file;
  std::string key;
  std::uint64_t position = 0;  // the record's byte offset in the file
  std::vector<FieldChange> changes;
  std::string old_record;  // code page 437 bytes
  std::string new_record;
  std::string undoes;  // the ID of the entry this change took back, if any
  bool operator==(const ChangeEntry&) const = default;
};

struct ChangeOutcome {
  std::string id;
  Status status = status::ok;  // "00": done
};

// One line of the log: an intended entry or an outcome.
struct LogLine {
  std::optional<ChangeEntry> entry;
  std::optional<ChangeOutcome> outcome;
};

// The lines as they are written, each ended by a line feed.
std::string intended_line(const ChangeEntry& entry);
std::string outcome_line(const ChangeOutcome& outcome);
// A line without its line feed; none when it is damaged.
std::optional<LogLine> parse_log_line(std::string_view line);

// Whether saves of the file are logged: the files whose records the update
// program changes, while logging is on.
bool is_logged_file(std::string_view file);
// The record's key: vendor code, item number, Personal ID, year, or the
// parameter record's type.
std::string record_key(std::string_view file, std::string_view record);
// The fields that differ, by their names in the record layout; bytes beyond
// the described fields are named by their positions.
std::vector<FieldChange> changed_fields(std::string_view file, std::string_view old_record,
                                        std::string_view new_record);

// The program named in the entries this process writes.
void set_logging_program(std::string program, std::string version);

// Whether this process logs its saves: always, but for measuring what the
// log costs and for tests of the data files alone.
enum class ChangeLogging { on, off };
void set_change_logging(ChangeLogging logging);

// One record's change, as a save is about to make it.
struct RecordChange {
  std::uint64_t position = 0;
  std::string old_record;
  std::string new_record;
};

// The entries of one save: announced before the data file is written,
// concluded with its outcome after.
class LoggedSave {
 public:
  // Appends and makes durable the intended entries of the changes that
  // change bytes, in the log beside `data_path`, which is created at
  // `permissions` when missing. Nothing is logged for a file that is not
  // logged. `undoes`: the ID of the entry that the change takes back.
  // Returns 0 or the error number; on an error the save must not be made.
  [[nodiscard]] int announce(const std::string& data_path, std::uint32_t permissions,
                             const std::vector<RecordChange>& changes, const std::string& undoes = {});
  // Appends the outcome of every announced entry. A failure is not
  // reported: the entries stay "not confirmed", and the file tells.
  void conclude(const Status& result);

  const std::vector<std::string>& ids() const { return ids_; }

 private:
  std::string log_path_;
  std::vector<std::string> ids_;
};

std::string change_log_path(const std::string& data_path);

}  // namespace update
