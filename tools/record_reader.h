// What the shop tools share about reading a data file: the file taken record
// by record, without waiting or writing and in a fixed amount of memory
// whatever its size, with what is wrong in its framing, and each field checked
// against the content its layout gives. The framing follows the update
// program's data files (update/data_file.h); the tools only read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "record_layout.h"

namespace shop_tools {

// ---------------------------------------------------------------- framing

// A record as found in the file. `number` counts from 1: the relative record
// number, or the record's place in a sequential file.
struct Record {
  std::size_t number = 0;
  std::string bytes;  // record-length bytes; a short line is padded with blanks
  // What breaks its framing, so that its bytes may not be the record.
  std::vector<std::string> damage;
};

// Something wrong with the framing: one that damages a record is in the
// record's `damage` too; an untidy one (a line ended by LF alone, say) leaves
// the record whole. A record cut short by the end of the file has the number
// it would have had and is not among the records.
struct FramingProblem {
  std::size_t record;
  std::string what;
};

using update::disk::kEmptySlotMarker;
using update::disk::kRecordMarker;

// Shows file bytes in a message without sending control characters to the
// terminal.
std::string printable(std::string_view bytes);

// Reads one data file front to back, one record at a time; only the record
// at hand is held, so a file of any size is read in the same memory.
//
// Relative files: slots of the record and CR LF, or of any bytes and CR NUL
// when the slot is empty. A slot with another marker is a damaged record, so
// that one bad byte does not make the records it points at look missing.
// Record sequential files: records back to back.
// Line sequential files: one record a line, ended by CR LF; a shorter line
// reads as the record padded with blanks. A line ended by LF alone or not at
// all is untidy; one longer than the record length, or holding CR or NUL, is
// damaged. A lone DOS end-of-file byte (0x1A) at the very end is not a record.
class RecordReader {
 public:
  explicit RecordReader(const update::RecordLayout& layout);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Opens the plain file at `path` read-only. A pipe, a device or a
  // directory is refused without waiting on it; `failure()` then tells why.
  bool open(const std::string& path);
  const std::string& failure() const { return failure_; }
  const update::RecordLayout& layout() const { return layout_; }

  // The next record, empty slots passed over; nullptr after the last. The
  // framing problems met on the way are in `problems()` until the next call.
  const Record* next();
  const std::vector<FramingProblem>& problems() const { return problems_; }

  // Relative files: the whole slots the file holds now.
  std::size_t slots_in_file() const;
  // Relative files: the bytes of slot `number`, read on their own; nullopt
  // when the slot lies outside the file or is empty.
  std::optional<std::string> record_at(std::size_t number) const;

 private:
  class Input;
  // What is known of the line being read beyond the record's bytes.
  struct Line {
    std::size_t length = 0;
    bool carriage_return_last = false;
    bool control_inside = false;
    bool ended_by_newline = false;
  };

  const Record* next_slot();
  const Record* next_fixed_record();
  const Record* next_line();
  void take_into_line(Line& line, std::string_view part);
  void add_to_line(Line& line, std::string_view part);
  const Record* cut_short(std::size_t got, std::string_view what);
  const Record* end_of_input(std::size_t record);
  void problem(std::size_t record, std::string what, bool damaging);
  std::size_t slot_length() const;

  const update::RecordLayout& layout_;
  std::string failure_;
  std::unique_ptr<Input> input_;
  Record record_;
  std::string slot_;
  std::vector<FramingProblem> problems_;
  std::size_t number_ = 0;  // slots of a relative file, records of the others
  bool ended_ = false;
};

// ---------------------------------------------------------------- reports

// Names the problems of the first damaged records of a file one by one and
// only counts the records after them, so that a report stays short however
// damaged the file is.
class DamageTally {
 public:
  static constexpr std::size_t kNamedRecords = 20;

  // Whether the problems of `record` are to be named. A record counts once
  // however many problems it has, as long as they come one after another.
  bool names(std::size_t record);
  std::size_t unnamed() const { return records_ > kNamedRecords ? records_ - kNamedRecords : 0; }

 private:
  std::size_t last_ = 0;
  std::size_t records_ = 0;
};

// ---------------------------------------------------------------- fields

bool all_digits(std::string_view text);

// One line for each field of the record that does not hold what its layout
// says, naming the field, its bytes and what is wrong.
std::vector<std::string> field_problems(std::string_view record, std::span<const update::FieldLayout> fields);

}  // namespace shop_tools
