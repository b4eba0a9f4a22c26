// Plain file I/O for the data-file layer: a descriptor that closes itself,
// positioned reads and writes, durable overwrites, copies, what a file is
// (its identity, owner and mode), fingerprints of content, and the file
// status that an error number gives.
//
// Every call to the system goes through here and counts as one step, so that
// a test can make every call from the Nth on fail (`FailureInjection`).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "status.h"

namespace update {

// A file descriptor, closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// How an open or a look-up treats a symbolic link at the name.
enum class Links { follow, refuse };

// What the system tells of a file: which file it is, its kind, owner, group,
// permissions, links, size and times of change.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool plain = false;  // a regular file (never a link, when looked up by name)
  bool link = false;   // a symbolic link (looked up by name)
  uid_t owner = 0;
  gid_t group = 0;
  mode_t permissions = 0;  // the low twelve bits of the mode
  std::uint64_t links = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool same_file(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

// Whether an open may create the file, and then only as a new one.
enum class Creation { existing_only, new_only };

// Opens `path` without waiting (a pipe's other end, a terminal) and without
// letting it become the controlling terminal. `flags` is O_RDONLY, O_WRONLY
// or O_RDWR; a new file gets `permissions` exactly, whatever the umask.
// Returns 0 or the error number.
[[nodiscard]] int open_file(const std::string& path, int flags, Links links, Fd& opened,
                            Creation creation = Creation::existing_only, mode_t permissions = 0);
// Opens a directory for syncing its entries.
[[nodiscard]] int open_directory(const std::string& path, Fd& opened);
// Clears O_NONBLOCK, so that reads and writes of a plain file are whole.
[[nodiscard]] int make_blocking(int fd);

[[nodiscard]] int describe(int fd, FileInfo& info);
// Looks up a name; with Links::refuse a link is described as a link.
[[nodiscard]] int describe_name(const std::string& path, FileInfo& info, Links links = Links::refuse);

// Reads up to `length` bytes at `offset`, fewer only at the end of the file
// (`got` tells how many).
[[nodiscard]] int read_fully(int fd, char* buffer, std::size_t length, std::uint64_t offset,
                             std::size_t& got);
// Reads at most `length` bytes at `offset` in one call; `got` is 0 at the end.
[[nodiscard]] int read_some(int fd, char* buffer, std::size_t length, std::uint64_t offset, std::size_t& got);
// Writes all of `data` at `offset`; `done` tells how many bytes were written.
[[nodiscard]] int write_fully(int fd, std::string_view data, std::uint64_t offset, std::size_t& done);
[[nodiscard]] int write_fully(int fd, std::string_view data, std::uint64_t offset);
// Appends all of `data` with one call, so that appends of other processes
// never come between its bytes (the file is open with O_APPEND); a short
// write gives ENOSPC.
[[nodiscard]] int append_whole(int fd, std::string_view data);
[[nodiscard]] int sync_file(int fd);
[[nodiscard]] int truncate_file(int fd, std::uint64_t size);
[[nodiscard]] int change_permissions(int fd, mode_t permissions);
[[nodiscard]] int change_owner(int fd, uid_t owner, gid_t group);
[[nodiscard]] int rename_file(const std::string& from, const std::string& to);
// As rename_file, but EEXIST when `to` exists: nothing is replaced.
[[nodiscard]] int rename_without_replacing(const std::string& from, const std::string& to);
[[nodiscard]] int remove_file(const std::string& path);

// An exclusive (or shared) lock on bytes [start, start + length) of the file
// open at `fd`, for this open file description (length 0: to the end, however
// long the file grows). Returns 0, EAGAIN when another holder has the bytes,
// or the error number.
enum class LockKind { shared, exclusive };
[[nodiscard]] int try_lock_bytes(int fd, LockKind kind, std::uint64_t start, std::uint64_t length);
void unlock_bytes(int fd, std::uint64_t start, std::uint64_t length);

// Replaces the bytes at `offset` by `data` and makes them durable. A write
// that fails part way is followed by putting the old bytes (`old_bytes`, what
// the file held there) back. `unchanged` tells whether, after a failure, the
// file is known to hold the old bytes again (nothing written, or the old
// bytes put back and durable). Returns 0 or the error number.
[[nodiscard]] int overwrite_durably(int fd, std::string_view data, std::string_view old_bytes,
                                    std::uint64_t offset, bool& unchanged);

// Copies bytes [begin, end) of one file into another at `to_offset`,
// stopping early at the end of the source.
[[nodiscard]] int copy_range(int from, std::uint64_t begin, std::uint64_t end, int to,
                             std::uint64_t to_offset);

// Makes the renames in `directory` durable where it can be opened; a failure
// cannot undo a rename, so it is not reported.
void sync_directory(const std::string& directory);

// FNV-1a, 64 bits.
std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t hash = 14695981039346656037u);

// The file status that an error number gives.
Status status_for_errno(int error);

// Makes every call to the system from the `first_failing`-th on (counted
// from 1 since the injection was set) fail with `error`, while in scope.
// With kKilledAtCall as the error, the process is killed at that call
// instead, as by a power cut or a kill -9 (for a child process of a test).
inline constexpr int kKilledAtCall = -1;
class FailureInjection {
 public:
  FailureInjection(std::uint64_t first_failing, int error);
  ~FailureInjection();
  FailureInjection(const FailureInjection&) = delete;
  FailureInjection& operator=(const FailureInjection&) = delete;
  // The calls made since the last injection was set.
  static std::uint64_t calls();
};

}  // namespace update
