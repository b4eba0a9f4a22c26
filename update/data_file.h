// The data files of the update program and the operations on them.
//
// Every file has one file control record (`DataFile`): its name, its
// organisation, its record length, the record area through which every read
// and write passes, the relative record number (relative files), the open mode
// and the two-character status of the last operation. No operation throws;
// each leaves its outcome in the status, whose first character is the class:
// "0" success, "1" end of file, "2" no such record, "3" permanent error,
// "4" wrong use of the file, "9" other.
//
// On disk:
// - relative, record length L: slots of L + 2 bytes from byte 0; slot n starts
//   at (n - 1) * (L + 2) and is the record followed by 0x0D 0x0A, or any L
//   bytes followed by 0x0D 0x00 when the slot is empty.
// - record sequential: records of L bytes back to back.
// - line sequential: one record a line, ended by 0x0D 0x0A (a bare 0x0A and a
//   last line without an ending are read too; a lone 0x1A DOS end-of-file byte
//   at the very end is not a record). A read fills the record area with the
//   line's bytes, as they are, and blanks up to L; bytes beyond L are skipped
//   (up to kLongestLine bytes in all, see below).
//   A write writes all L bytes, trailing blanks included, and 0x0D 0x0A; a
//   record holding 0x0D or 0x0A is refused with "44" and not written.
//
// A rewrite replaces only the record that the last operation on the file read
// successfully (relative: the read by number of the same relative record
// number); otherwise it is refused with "43" and the file is not touched, so a
// failed read can never lead to storing the values of another record. A write
// or rewrite that reports success is on disk when it returns; one that fails
// leaves the file as it was (bytes of a write cut short are put back).
//
// Only plain files are data files: an open of a link to one works for
// reading, an open of anything else gives "30", and no open waits (for the
// other end of a pipe, say). No run ever writes through a link, or into a
// file that is not the plain file of that name: a rewrite of a file whose
// name has become a link gives "30", and one whose name leads to another file
// gives "94".
//
// Opening for output never empties the file in place: the records go to a new
// file beside it, and the close puts that file in place of the old one in one
// step. Until then, and whenever a step fails, the old file stays whole. The
// open is refused when the name is not a plain file ("30": a link, a device,
// a pipe), which the new file would replace, or when the old file may not be
// written by this process ("37"), as an open for input-output would be. The
// new file keeps the old one's permissions and, where the process may give
// them, its owner and group. A line rewrite that changes the line's length
// goes through a new file as well, refused with "30" when the name is a link.
//
// The new file and the undo journal are side files (update/side_files.h):
// created afresh at their final mode, locked by the run that uses them, taken
// over from a killed run, set aside (and listed by take_set_aside()) when another
// operator's cannot be trusted or taken over; a second run at the same time
// is refused with "93".
//
// Two runs in one directory never lose each other's changes. A rewrite locks
// the bytes of its record on disk (relative: the slot; record sequential:
// the record; line sequential: the line with its ending; a line rewritten
// through a new file: the whole file) with an open file description lock,
// waiting a bounded time for another run's write ("93" when the bytes stay
// locked, as by a stopped run); under the lock it compares
// the record on disk with the bytes it read, and when another run has
// changed the record, or replaced the file, since then it writes nothing and
// gives "94". A save does the same for the whole file: it replaces only the
// content that the last open for input found, as this run's own rewrites and
// saves have changed it since; a file created, changed or removed meanwhile
// is kept and the close gives "94". The kernel drops the locks of a run that
// dies.
//
// A rewrite or a save that changes a record of a file the update program
// corrects is entered in the shop's change log first (update/change_log.h),
// and its outcome after; a log that cannot be written fails the operation
// with the status of that error before a byte of the file changes.
//
// A rewrite in place is the old record or the new one, also when the run is
// killed part way, through its undo journal (update/undo_journal.h). A
// failed operation leaves the file as it was, with one exception, told by
// may_have_changed(): a rewrite in place that failed after it began to write
// the record and could not put the old bytes back. Its journal then stays,
// and the next run that opens the file puts the old bytes back. (Where the
// directory takes no new file, a rewrite in place goes without a journal, as
// it must.)
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record_layout.h"
#include "status.h"
#include "update/file_io.h"

namespace update {

class LoggedSave;

enum class OpenMode { closed, input, output, input_output };

// The longest line, without its ending, that a read of a line-sequential
// file takes; a longer one is a damaged file ("30"). Far beyond any record of
// the suite, it bounds the search for the end of a line.
inline constexpr std::uint64_t kLongestLine = std::uint64_t{1} << 20;

class DataFile {
 public:
  DataFile(std::string name, Organisation organisation, std::uint16_t record_length);
  explicit DataFile(const RecordLayout& layout)
      : DataFile(std::string(layout.file), layout.organisation, static_cast<std::uint16_t>(layout.length)) {}
  ~DataFile();  // closes the file without saving when it is open
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  const std::string& name() const { return name_; }
  Organisation organisation() const { return organisation_; }
  std::uint16_t record_length() const { return record_length_; }
  OpenMode open_mode() const { return mode_; }
  bool is_open() const { return mode_ != OpenMode::closed; }
  const Status& status() const { return status_; }
  // Relative files: the status of the last operation, kept apart from the
  // file's own status. Two blanks on the other files.
  const Status& status_copy() const { return status_copy_; }
  // After a failed rewrite: the record on disk may hold the new bytes, or a
  // mixture, as the old ones could not be put back; the next run that opens
  // the file puts them back. False after any other operation.
  bool may_have_changed() const { return may_have_changed_; }
  // The side files set aside since the last call, by name: the operator is
  // to be told.
  std::vector<std::string> take_set_aside() { return std::exchange(set_aside_, {}); }

  // Record-length bytes; callers move data in and out. A write or rewrite
  // blank-pads or cuts a record area of another size to the record length.
  std::string& record_area() { return record_; }
  const std::string& record_area() const { return record_; }

  std::uint32_t relative_record_number() const { return relative_record_number_; }
  void set_relative_record_number(std::uint32_t number) { relative_record_number_ = number; }

  void open_input();
  void open_output();
  void open_input_output();
  // A file open for output: puts the new file in place of the old one. It
  // ends the save, after its last record.
  void close();
  // As close(), except that a file open for output is dropped and the old
  // file stays: the way out of an unfinished save.
  void close_without_saving();
  void read_next();
  void read_by_number();
  void write();
  // A file open for output: writes `bytes` as they stand, framing and all,
  // as a copy of records carried over from the old file needs (empty slots,
  // lines shorter than the record).
  void write_bytes(std::string_view bytes);
  void rewrite();
  // The next rewrite takes back the change logged as `id`; its own entry
  // says so.
  void set_undoing(std::string id) { undoes_ = std::move(id); }
  // Where the record of the last successful read begins, as a byte offset.
  std::optional<std::uint64_t> offset_read() const {
    return last_read_ ? std::optional(last_read_->offset) : std::nullopt;
  }

 private:
  // Where the record of the last successful read lies: its byte offset, the
  // length of its bytes on disk (line sequential: the line without its
  // ending), the length of what ends it there (a line's ending, a slot's
  // marker) and its relative record number.
  struct RecordSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    unsigned ending_length = 0;
    std::uint32_t number = 0;
  };
  // A line as found on disk, and its first record-length bytes.
  struct Line {
    RecordSpan span;
    std::string head;
  };
  // What a save compares the file with: that there was no file, or its
  // bytes (a file of at most kLongestKept bytes), or else its size and a
  // fingerprint of its first bytes, its inode and its times of change.
  struct Snapshot {
    bool present = false;
    std::uint64_t size = 0;
    std::optional<std::string> bytes;
    std::uint64_t fingerprint = 0;
    bool operator==(const Snapshot&) const = default;
  };
  static constexpr std::uint64_t kLongestKept = std::uint64_t{1} << 20;
  // Whether a failed operation may have changed the file.
  enum class Change { none, possible };

  void open_existing(OpenMode mode, int flags);
  // The status an operation leaves, with the status copy of a relative file.
  void set_status(Status result, Change change = Change::none);
  void fail_with_errno(int error);
  bool prepare_record();
  std::string framed_record() const;
  Status write_next_record();
  Status read_line(std::uint64_t offset, std::optional<Line>& line) const;
  void read_next_record();
  void read_next_line();
  int announce_rewrite(const RecordSpan& last, LoggedSave& logged);
  Status rewrite_record(const RecordSpan& last, Change& change);
  // A record of a file's bytes: where it begins and its bytes.
  struct RecordOnDisk {
    std::uint64_t offset;
    std::string_view bytes;
  };
  int announce_save(int written, int in_place, LoggedSave& logged) const;
  std::vector<RecordOnDisk> records_on_disk(std::string_view bytes) const;
  Status rewrite_in_place(const RecordSpan& last, std::string_view data, Change& change);
  Status replace_line_through_new_file(const RecordSpan& last, std::string_view text);
  Status compare_with_disk(const RecordSpan& last, const FileInfo& open_file) const;
  void note_own_change(std::uint64_t offset, std::uint64_t replaced, std::string_view text);
  void commit_output();
  Status compare_content_read(int in_place) const;

  std::string name_;
  Organisation organisation_;
  std::uint16_t record_length_;
  std::string record_;
  // The bytes on disk of the record last read: the slot (relative), the
  // record (record sequential), the line's first record-length bytes.
  // Kept, so that a key search's halving allocates nothing.
  std::string bytes_read_;
  std::uint32_t relative_record_number_ = 0;
  OpenMode mode_ = OpenMode::closed;
  Status status_ = status::ok;
  Status status_copy_ = status::none;
  bool may_have_changed_ = false;
  std::vector<std::string> set_aside_;
  std::string undoes_;

  Fd fd_;
  std::uint64_t next_offset_ = 0;         // sequential: where the next record begins
  std::optional<RecordSpan> last_read_;   // set only by a successful read, cleared by anything else
  std::string output_path_;               // open for output: the new file that close puts in place
  std::optional<Status> output_failure_;  // open for output: the status of a failed write, if any
  std::optional<Snapshot> content_read_;  // what the last open for input found, or the last save wrote
};

// The nine data files of the update program, with their names, organisations
// and record lengths. All are looked up in the current directory.
struct DataFiles {
  DataFile vend{layout::kVendor};
  DataFile venkey{layout::kVendorKey};
  DataFile vctrl{layout::kVendorControl};
  DataFile inven{layout::kItem};
  DataFile invkey{layout::kItemKey};
  DataFile ictrl{layout::kItemControl};
  DataFile staff{layout::kStaff};
  DataFile pospar{layout::kParameters};
  DataFile anals{layout::kAnalysis};

  // Closes every file that is open, as the program does whenever it stops;
  // a save that has not been closed by its own close() is dropped.
  void close_all();
  // The side files set aside since the last call, of all nine files.
  std::vector<std::string> take_set_aside();
};

// What a lookup of a file by name tells: 0 or the error number of the lookup,
// and the size. Trailing blanks of the name are not part of it.
struct FilePresence {
  int error = 0;
  std::uint64_t size = 0;
  // Found and not empty.
  bool present() const { return error == 0 && size > 0; }
};
FilePresence check_file_presence(std::string_view name);

}  // namespace update
