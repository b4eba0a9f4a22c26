// The files kept beside a data file NAME, in its directory: ".NAME.new", the
// new file that a save or a line rewrite puts in place of the data file by a
// rename, and ".NAME.undo", the undo journal of a rewrite in place; and the
// byte-range locks that keep two runs apart.
//
// The run that uses a side file creates it afresh, at its final mode in one
// step, and holds a lock on it until it is renamed or removed; the lock
// belongs to the open file, so that it ends with the run however the run
// ends. A side file found at the name was left by a killed run, is held by a
// live one, or was put there by someone else. One held by a live run is
// waited for (a bounded time) or refused. One that this run can open and
// lock, that is a plain file with no other name, and whose owner could have
// written the data file (by owner, group or mode), is taken over: the journal
// is settled, the new file removed. Any other is set aside under a name of
// its own, ".NAME.undo.set-aside-N", never written, never deleted, and
// reported: so a side file of another operator never makes a run refuse work
// where the directory lets it rename the file, and its content is never
// acted on unless its owner could have made that change himself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/file_io.h"

namespace update {

enum class SideFileKind { new_file, undo_journal };

std::string side_file_path(const std::string& data_path, SideFileKind kind);
std::string directory_of(const std::string& path);

// Names of the side files set aside, for the operator to be told.
using SetAside = std::vector<std::string>;

// Whether a lock waits for another run's write. The wait is bounded, so that
// a stopped run cannot stop this one.
enum class Waiting { none, bounded };

// Locks bytes of the file open at `fd` (see try_lock_bytes). Returns 0, EBUSY
// when another run held them (after the wait, if any), or the error number.
[[nodiscard]] int lock_bytes(int fd, LockKind kind, std::uint64_t start, std::uint64_t length,
                             Waiting waiting);

// An exclusive lock on bytes of an open file for as long as it is in scope;
// the descriptor must stay open meanwhile.
class ByteLock {
 public:
  ByteLock(int fd, std::uint64_t start, std::uint64_t length);
  ~ByteLock();
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;

  int error() const { return error_; }

 private:
  int fd_;
  std::uint64_t start_;
  std::uint64_t length_;
  int error_;
};

// Whether a side file owned by `owner` may be acted on for the data file
// `data` (none: there is no data file): its owner could have written it.
bool owner_could_write(uid_t owner, const std::optional<FileInfo>& data);

// A side file held, locked, by this run.
struct SideFile {
  Fd fd;
  std::string path;
};

// What take_side_file does when no side file is there.
enum class IfAbsent { create, leave };
// What take_side_file handed over.
enum class Taken { created, left_by_a_killed_run };

// Takes the side file at `path` of the data file `data`: creates it with
// `permissions` (or, asked to leave it absent, gives ENOENT), or takes over
// a trusted one that a killed run left (for the caller to settle or remove).
// Sets aside one it may not use. Returns 0, EBUSY when another run holds it,
// or the error number.
[[nodiscard]] int take_side_file(const std::string& path, const std::optional<FileInfo>& data,
                                 mode_t permissions, IfAbsent if_absent, Waiting waiting, SetAside& set_aside,
                                 SideFile& taken, Taken& how);

// Sets aside a side file held by this run that it may not act on.
[[nodiscard]] int set_aside_held(SideFile& file, SetAside& set_aside);

// Gives the file open at `fd` the owner and group where the process may
// (only root may give a file away), else the group alone where the process
// belongs to it; failing both, the file stays the process's own.
void give_to(int fd, uid_t owner, gid_t group);

// Removes a side file held by this run, while still locked, so that no other
// run takes it over first; only if its name still leads to it.
void remove_held(SideFile& file);

// A new file beside the data file at `data_path` that is to take its place:
// created with `permissions`; leftovers are removed or set aside.
[[nodiscard]] int create_new_file(const std::string& data_path, const std::optional<FileInfo>& data,
                                  mode_t permissions, SetAside& set_aside, SideFile& created);

// Makes the new file durable and renames it over `data_path`. On failure the
// data file is untouched and the new one removed. The descriptor stays open.
[[nodiscard]] int move_into_place(SideFile& file, const std::string& data_path);

}  // namespace update
