/*
 * Wraps the system calls on files, directories and byte-range locks, each returning 0 or an error
 * number, with any result passed back through reference parameters. Most calls into the system
 * first pass through injected_failure(), so a FailureInjection made by a test can make the Nth and
 * each later call fail with a chosen error, or kill the process there. Reads and writes go by
 * explicit offset through pread and pwrite, retrying interruptions and looping over short
 * transfers. overwrite_durably builds on them to sync a write and to put the old bytes back when
 * it fails part way. status_for_errno turns the error numbers into file statuses.
 */
#include "update/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <optional>

namespace update {
namespace {

// The failure injection: calls counted since it was set, and the first one
// that fails.
struct Injection {
  // Counts every call passed through injected_failure(), also when no failure is set; only a new
  // FailureInjection sets it back to 0.
  std::uint64_t calls = 0;
  // Empty: nothing fails. Otherwise the call whose count reaches this number fails, and so does
  // every later one.
  std::optional<std::uint64_t> first_failing;
  // The errno given to each failing call, or kKilledAtCall to kill the process at that call.
  int error = 0;
};
Injection injection;

// Counts one call to the system; true (with errno set) when it is to fail.
bool injected_failure() {
  ++injection.calls;
  // With first_failing 3, calls 1 and 2 go ahead and calls 3, 4 and on fail, so a test can stop a
  // sequence of steps at any chosen point.
  if (!injection.first_failing || injection.calls < *injection.first_failing) return false;
  // SIGKILL cannot be caught or ignored, so the process dies at this call as a killed run would,
  // with the files as they are at that step.
  if (injection.error == kKilledAtCall) ::raise(SIGKILL);
  errno = injection.error;
  return true;
}

// The result of a call that returns -1 and sets errno: 0 or the error number.
int error_of(int result) { return result == 0 ? 0 : errno; }

off_t as_offset(std::uint64_t offset) { return static_cast<off_t>(offset); }

// One signed count of nanoseconds, so two times compare as single integers.
std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileInfo info_of(const struct stat& status) {
  FileInfo info;
  info.device = status.st_dev;
  info.inode = status.st_ino;
  info.plain = S_ISREG(status.st_mode);
  info.link = S_ISLNK(status.st_mode);
  info.owner = status.st_uid;
  info.group = status.st_gid;
  // The low twelve bits: the permissions with the set-user, set-group and sticky bits, without the
  // file type.
  info.permissions = status.st_mode & 07777;
  info.links = status.st_nlink;
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.modified_ns = nanoseconds(status.st_mtim);
  info.changed_ns = nanoseconds(status.st_ctim);
  return info;
}

// Sets the process's umask to `mask` while in scope; the program has a
// single thread.
class Umask {
 public:
  // umask returns the mask it replaces, which the destructor puts back.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

// Offsets from the start of the file; under fcntl a length of 0 would reach to the end of the file
// and beyond it.
struct flock byte_range(short type, std::uint64_t start, std::uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = as_offset(start);
  lock.l_len = as_offset(length);
  return lock;
}

}  // namespace

// Closes the descriptor held before taking the new one, so reopening into the same Fd closes the
// old file.
void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int open_file(const std::string& path, int flags, Links links, Fd& opened, Creation creation,
              mode_t permissions) {
  if (injected_failure()) return errno;
  // O_NONBLOCK keeps an open of a pipe or device from waiting for the other end, and
  // make_blocking() can clear it afterwards; O_CLOEXEC keeps the descriptor out of any program the
  // process starts.
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // With O_NOFOLLOW an open of a symbolic link fails instead of following it.
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  // O_EXCL with O_CREAT fails with EEXIST when the name exists, a link included, so the file
  // opened is one this call created.
  if (creation == Creation::new_only) flags |= O_CREAT | O_EXCL;
  std::optional<Umask> exact;
  // A zero umask for the rest of the call, so a new file gets exactly `permissions`.
  if (creation == Creation::new_only) exact.emplace(0);
  const int fd = ::open(path.c_str(), flags, permissions);
  if (fd < 0) return errno;
  // Only a successful open replaces what `opened` held.
  opened.reset(fd);
  return 0;
}

int open_directory(const std::string& path, Fd& opened) {
  if (injected_failure()) return errno;
  // O_DIRECTORY makes the open fail unless the name is a directory.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  opened.reset(fd);
  return 0;
}

int make_blocking(int fd) {
  if (injected_failure()) return errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  // Only O_NONBLOCK is cleared; the other status flags are set back as they were.
  return error_of(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
}

int describe(int fd, FileInfo& info) {
  if (injected_failure()) return errno;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  info = info_of(status);
  return 0;
}

int describe_name(const std::string& path, FileInfo& info, Links links) {
  if (injected_failure()) return errno;
  struct stat status {};
  // lstat describes a link itself, stat the file it leads to.
  const int result = links == Links::refuse ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status);
  if (result != 0) return errno;
  info = info_of(status);
  return 0;
}

int read_some(int fd, char* buffer, std::size_t length, std::uint64_t offset, std::size_t& got) {
  got = 0;
  // An offset that off_t cannot hold is refused with EINVAL before any call, as the cast would
  // make it negative.
  if (offset > std::uint64_t(std::numeric_limits<off_t>::max())) return EINVAL;
  for (;;) {
    // Each attempt, a retry after EINTR included, counts as one call for the failure injection.
    if (injected_failure()) return errno;
    const ssize_t n = ::pread(fd, buffer, length, as_offset(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A count of 0 is end of file; fewer bytes than asked is not an error here.
    got = static_cast<std::size_t>(n);
    return 0;
  }
}

int read_fully(int fd, char* buffer, std::size_t length, std::uint64_t offset, std::size_t& got) {
  got = 0;
  while (got < length) {
    std::size_t n = 0;
    if (const int error = read_some(fd, buffer + got, length - got, offset + got, n)) return error;
    // End of file: `got` tells how many bytes came, fewer than `length`, and the result is still
    // 0.
    if (n == 0) break;
    got += n;
  }
  return 0;
}

// A short write that makes no progress is a failure.
int write_fully(int fd, std::string_view data, std::uint64_t offset, std::size_t& done) {
  done = 0;
  if (offset > std::uint64_t(std::numeric_limits<off_t>::max())) return EINVAL;
  // pwrite may write fewer bytes than asked; the loop goes on from where it stopped, and `done`
  // tells the caller how far it got when an error ends it.
  while (done < data.size()) {
    if (injected_failure()) return errno;
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, as_offset(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_fully(int fd, std::string_view data, std::uint64_t offset) {
  std::size_t done = 0;
  return write_fully(fd, data, offset, done);
}

int append_whole(int fd, std::string_view data) {
  if (injected_failure()) return errno;
  // One write with no retry: a partial one is reported as ENOSPC, which status_for_errno gives as
  // no space, and what it did write stays in the file.
  const ssize_t written = ::write(fd, data.data(), data.size());
  if (written < 0) return errno;
  return static_cast<std::size_t>(written) == data.size() ? 0 : ENOSPC;
}

int sync_file(int fd) {
  if (injected_failure()) return errno;
  return error_of(::fsync(fd));
}

int truncate_file(int fd, std::uint64_t size) {
  if (injected_failure()) return errno;
  return error_of(::ftruncate(fd, as_offset(size)));
}

int change_permissions(int fd, mode_t permissions) {
  if (injected_failure()) return errno;
  return error_of(::fchmod(fd, permissions));
}

int change_owner(int fd, uid_t owner, gid_t group) {
  if (injected_failure()) return errno;
  return error_of(::fchown(fd, owner, group));
}

int rename_file(const std::string& from, const std::string& to) {
  if (injected_failure()) return errno;
  return error_of(::rename(from.c_str(), to.c_str()));
}

int rename_without_replacing(const std::string& from, const std::string& to) {
  if (injected_failure()) return errno;
  // RENAME_NOREPLACE makes the rename fail with EEXIST when `to` exists, where rename() would
  // replace it in one step.
  return error_of(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

int remove_file(const std::string& path) {
  if (injected_failure()) return errno;
  return error_of(::unlink(path.c_str()));
}

int try_lock_bytes(int fd, LockKind kind, std::uint64_t start, std::uint64_t length) {
  if (injected_failure()) return errno;
  struct flock lock = byte_range(kind == LockKind::exclusive ? F_WRLCK : F_RDLCK, start, length);
  // F_OFD_SETLK does not wait; the lock belongs to the open file description, so closing another
  // descriptor of the same file keeps it, and the kernel drops it when the description is closed
  // or the process dies.
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  // A held lock may be reported as EACCES or EAGAIN; both become EAGAIN, so status_for_errno gives
  // in_use rather than no_permission.
  return errno == EACCES ? EAGAIN : errno;
}

void unlock_bytes(int fd, std::uint64_t start, std::uint64_t length) {
  // The lock also ends when the open file description is closed.
  struct flock lock = byte_range(F_UNLCK, start, length);
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

int overwrite_durably(int fd, std::string_view data, std::string_view old_bytes, std::uint64_t offset,
                      bool& unchanged) {
  // `done` counts the bytes written before an error, which fixes how many old bytes go back.
  std::size_t done = 0;
  int error = write_fully(fd, data, offset, done);
  if (!error) error = sync_file(fd);
  if (!error) return 0;
  unchanged = done == 0;  // a write that fails at once writes nothing
  // Nothing was written: the file is as it was, and the error goes back without a second write.
  if (unchanged) return error;
  // The bytes of a write cut short, or of one whose sync failed, may be on
  // disk: the old ones go back.
  std::size_t put_back = 0;
  // `old_bytes` is to hold what lay at `offset` before; only its first `done` bytes go back, as
  // only those can differ. Example: 80 bytes asked, 32 written, then a failure: old bytes 0 to 31
  // go back. `unchanged` is true only when that write and its sync both succeed.
  unchanged = write_fully(fd, old_bytes.substr(0, done), offset, put_back) == 0 && sync_file(fd) == 0;
  // The first error is returned, whether or not the old bytes went back.
  return error;
}

int copy_range(int from, std::uint64_t begin, std::uint64_t end, int to, std::uint64_t to_offset) {
  constexpr std::size_t kBlockSize = 8192;
  char buffer[kBlockSize];
  while (begin < end) {
    // At most one block at a time: a range of 20000 bytes goes as 8192, 8192 and 3616.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, sizeof buffer));
    std::size_t got = 0;
    if (const int error = read_fully(from, buffer, want, begin, got)) return error;
    // The source ends before `end`: the copy stops there and still reports success.
    if (got == 0) break;
    // Each block goes out whole through write_fully before the next is read.
    if (const int error = write_fully(to, std::string_view(buffer, got), to_offset)) return error;
    begin += got;
    to_offset += got;
  }
  return 0;
}

void sync_directory(const std::string& directory) {
  Fd fd;
  // An fsync of the directory makes its entries, such as a rename into it, durable; a failure to
  // open or sync it is not reported.
  if (open_directory(directory, fd) == 0) static_cast<void>(sync_file(fd.get()));
}

std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t hash) {
  // Each byte is folded in by XOR and then multiplied by the constant, modulo 2^64; passing the
  // result of one call as `hash` of the next hashes two pieces as one.
  for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
  return hash;
}

Status status_for_errno(int error) {
  // ENOENT gives not_found, EROFS no_permission, EDQUOT no_space, EBUSY in_use; any error not
  // listed, such as EIO or EINVAL, gives io_error.
  switch (error) {
    case ENOENT:
      return status::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return status::no_permission;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return status::no_space;
    case EAGAIN:
    case EBUSY:
      return status::in_use;
    default:
      return status::io_error;
  }
}

FailureInjection::FailureInjection(std::uint64_t first_failing, int error) {
  // Starts the count afresh, so `first_failing` counts from the calls made after this point.
  injection = {0, first_failing, error};
}

// Failures stop, while the count goes on.
FailureInjection::~FailureInjection() { injection.first_failing.reset(); }

// Calls counted since the last FailureInjection was made, also after it is gone.
std::uint64_t FailureInjection::calls() { return injection.calls; }

}  // namespace update
