// The undo journal of a rewrite in place, ".NAME.undo" beside the data file:
// a header line naming the data file (device and inode), the record's offset
// and length and a hash of what follows, then the record's old bytes and its
// new bytes. It is written and made durable before the record is touched,
// marked done once the new record is durable, and then removed.
//
// A run killed in between leaves it behind. The next run that opens the
// file, or rewrites a record of it, settles it: a journal not marked done
// puts the old bytes back where the record holds the new bytes or a mixture
// of both; one marked done, or one cut short (its run died writing it,
// before the record was touched), is removed. A journal is acted on only in
// the plain file of that name whose device and inode it gives, and only when
// its owner could have written that file; otherwise, and when its numbers
// cannot be used, it is set aside (side_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/file_io.h"
#include "update/side_files.h"

namespace update {

class UndoJournal {
 public:
  UndoJournal(std::string data_path, SetAside& set_aside);
  // A journal still pending stays for the next run (its lock goes); one
  // that holds nothing to undo is removed.
  ~UndoJournal();
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // Takes the journal of the data file `data` (open in this run), waiting a
  // bounded time for another run's rewrite, and settles what a killed run
  // left. The journal gets the data file's permissions, so that whoever may
  // write the file may settle it. Where the directory takes no new file and
  // none is left, the rewrite goes without one. Returns 0 or the error number.
  [[nodiscard]] int take(const FileInfo& data);

  // The record's bytes before and after, durable before the record is
  // touched. Returns 0 or the error number.
  [[nodiscard]] int record(const FileInfo& data, std::uint64_t offset, std::string_view old_bytes,
                           std::string_view new_bytes);
  // The new record is durable: the journal is marked done, then removed.
  // Returns 0 or the error number of the mark.
  [[nodiscard]] int commit();
  // The record holds its old bytes again: the journal goes.
  void discard();

 private:
  std::string data_path_;
  SetAside& set_aside_;
  SideFile file_;
  bool pending_ = false;  // recorded, neither done nor discarded
};

// Settles a journal that a killed run left beside the data file at
// `data_path`, unless another run holds it (when told not to wait). Returns 0
// when none is left, or the error number; one that cannot be settled now
// stays.
[[nodiscard]] int settle_journal_left(const std::string& data_path, Waiting waiting, SetAside& set_aside);

}  // namespace update
