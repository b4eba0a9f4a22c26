#include "update/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace update {
namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kDosEndOfFile = '\x1a';
constexpr std::string_view kRecordMarker = "\r\n";
constexpr char kLineEndings[] = {kCarriageReturn, kLineFeed, '\0'};
constexpr std::size_t kBlockSize = 8192;  // reads of lines and copies of files go in blocks this size
constexpr std::string_view kEmptySlotMarker{"\r\0", 2};

Status status_for_errno(int error) {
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

// Reads up to `length` bytes at `offset`, fewer only at the end of the file.
// Returns 0 or the error number.
int read_fully(int fd, char* buffer, std::size_t length, off_t offset, std::size_t& got) {
  got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, buffer + got, length - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes all of `data` at `offset`; a short write that makes no progress is
// a failure. Returns 0 or the error number; `done` tells how many bytes were
// written.
int write_fully(int fd, std::string_view data, off_t offset, std::size_t& done) {
  done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_fully(int fd, std::string_view data, off_t offset) {
  std::size_t done = 0;
  return write_fully(fd, data, offset, done);
}

bool make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Replaces the bytes at `offset` by `data`, durably. A write that fails part
// way (a size limit, a full disk or quota that takes only some of the bytes)
// would leave a record half new, half old: the old bytes it replaced are
// then put back, so that the file is as it was. Returns 0 or the error number.
int overwrite_durably(int fd, std::string_view data, off_t offset) {
  std::string old_bytes(data.size(), '\0');
  std::size_t got = 0;
  if (const int error = read_fully(fd, old_bytes.data(), old_bytes.size(), offset, got)) return error;
  if (got < old_bytes.size()) return EIO;  // the bytes to replace are no longer all there
  std::size_t done = 0;
  int error = write_fully(fd, data, offset, done);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (error && done > 0) {
    std::size_t put_back = 0;
    if (write_fully(fd, std::string_view(old_bytes).substr(0, done), offset, put_back) == 0) ::fsync(fd);
  }
  return error;
}

// Copies bytes [begin, end) of one file into another at `to_offset`,
// stopping early at the end of the source.
int copy_range(int from, off_t begin, off_t end, int to, off_t to_offset) {
  char buffer[kBlockSize];
  while (begin < end) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - begin, sizeof buffer));
    std::size_t got = 0;
    if (const int error = read_fully(from, buffer, want, begin, got)) return error;
    if (got == 0) break;
    if (const int error = write_fully(to, std::string_view(buffer, got), to_offset)) return error;
    begin += static_cast<off_t>(got);
    to_offset += static_cast<off_t>(got);
  }
  return 0;
}

// FNV-1a, 64 bits: what a save compares a file by, and what tells a whole
// undo journal from one cut short.
constexpr std::uint64_t kHashStart = 14695981039346656037u;
std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t hash = kHashStart) {
  for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
  return hash;
}

// The size of the file open at `fd` and a hash of its bytes, which tell a
// save whether the file is still what was read. Only so many bytes are read:
// a file longer than that is no file that is saved as a whole, and it is
// told apart by its first bytes, its size, its inode and its times of change.
// Returns 0 or the error number.
constexpr off_t kLongestMeasured = off_t{1} << 20;
int measure_content(int fd, std::uint64_t& size, std::uint64_t& hash) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  char buffer[kBlockSize];
  hash = kHashStart;
  for (off_t offset = 0; offset < std::min(info.st_size, kLongestMeasured);) {
    std::size_t got = 0;
    if (const int error = read_fully(fd, buffer, sizeof buffer, offset, got)) return error;
    if (got == 0) break;
    hash = hash_bytes(std::string_view(buffer, got), hash);
    offset += static_cast<off_t>(got);
  }
  if (info.st_size > kLongestMeasured) {
    for (const auto number :
         {std::uint64_t(info.st_ino), std::uint64_t(info.st_mtim.tv_sec), std::uint64_t(info.st_mtim.tv_nsec),
          std::uint64_t(info.st_ctim.tv_sec), std::uint64_t(info.st_ctim.tv_nsec)}) {
      hash = hash_bytes(std::to_string(number), hash);
    }
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

std::size_t base_name_start(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string directory_of(const std::string& path) {
  const std::size_t base = base_name_start(path);
  return base == 0 ? std::string(".") : path.substr(0, base);
}

mode_t process_umask() {
  // Reading the umask means setting it; the program has a single thread.
  const mode_t current = ::umask(0);
  ::umask(current);
  return current;
}

// What a file that takes the place of another keeps of it: its permissions
// and, where the process may give them, its owner and group.
struct Attributes {
  mode_t mode = 0;
  std::optional<std::pair<uid_t, gid_t>> owner;
};

Attributes attributes_of(const struct stat& info) {
  return {info.st_mode & 07777, std::pair{info.st_uid, info.st_gid}};
}

// Whether the file at `path` may be replaced by a new one, and what the new
// one is to keep of it: "00" when there is no such file, or when it is a
// plain file that this process may write. The rename that replaces it needs
// only the directory to be writable, so the file's own protection is asked
// for here. A device or a pipe is refused, as it is for input, and so is a
// link, which the rename would cut.
Status examine_file_to_replace(const std::string& path, Attributes& attributes) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return status_for_errno(errno);
    attributes = {0666 & ~process_umask(), std::nullopt};
    return status::ok;
  }
  if (!S_ISREG(info.st_mode)) return status::io_error;
  // An open for writing lets the system decide: modes, access lists,
  // read-only mounts, unchangeable files.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return status_for_errno(errno);
  const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!plain) return status::io_error;
  attributes = attributes_of(info);
  return status::ok;
}

// Owner and group where the process may (only root may give a file away),
// else the group alone where the process belongs to it; failing both, the
// file stays the process's own.
void keep_owner(int fd, uid_t owner, gid_t group) {
  if (::fchown(fd, owner, group) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), group) == 0) return;
}

// Gives the new file what it keeps of the old one: its owner and group where
// the process may, then the permissions, which a change of owner may have cut.
int take_attributes(int fd, const Attributes& attributes) {
  if (attributes.owner) keep_owner(fd, attributes.owner->first, attributes.owner->second);
  return ::fchmod(fd, attributes.mode) == 0 ? 0 : errno;
}

// A new file beside a data file, for taking its place later by a rename.
struct NewFile {
  int fd = -1;
  std::string path;
};

// The files kept beside the data file at `path`, one name each per data
// file, in the same directory: ".NAME.new", the new file that a save or a
// line rewrite puts in place of the data file, and ".NAME.undo", the undo
// journal of a rewrite in place. The run that uses one holds a lock on it
// until it is renamed or removed; the lock belongs to the open file, so
// that it ends with the run however the run ends. Hence
// - a run killed while it uses the file leaves this one file behind, and
//   the next run to need it takes it over: leftovers never pile up;
// - two runs in one directory never use the same file at once.
constexpr std::string_view kNewFileSuffix = ".new";
constexpr std::string_view kJournalSuffix = ".undo";

std::string path_beside(const std::string& path, std::string_view suffix) {
  const std::size_t base = base_name_start(path);
  return path.substr(0, base) + "." + path.substr(base) + std::string(suffix);
}

// Another run holds a lock only for the moments of a write; the wait for it
// is bounded all the same, so that a stopped run cannot stop this one.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(2);

// A lock request of `type` on bytes [start, start + length).
struct flock byte_range(short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

// Locks bytes [start, start + length) of the file open at `fd` (length 0:
// to the end of the file, however long it grows) for this open file
// description, shared (F_RDLCK) or exclusive (F_WRLCK), waiting for another
// holder when asked to. Returns 0, EBUSY when another run held the bytes, or
// the error number.
int lock_bytes(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock lock = byte_range(type, start, length);
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES) return errno;
    if (!wait || std::chrono::steady_clock::now() >= deadline) return EBUSY;
    std::this_thread::sleep_for(kLockRetry);
  }
}

void unlock_bytes(int fd, off_t start, off_t length) {
  struct flock lock = byte_range(F_UNLCK, start, length);
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

// An exclusive lock on bytes of an open file for as long as it is in scope;
// the descriptor must stay open meanwhile.
class ByteLock {
 public:
  ByteLock(int fd, off_t start, off_t length)
      : fd_(fd), start_(start), length_(length), error_(lock_bytes(fd, F_WRLCK, start, length, true)) {}
  ~ByteLock() {
    if (error_ == 0) unlock_bytes(fd_, start_, length_);
  }
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;

  int error() const { return error_; }

 private:
  int fd_;
  off_t start_;
  off_t length_;
  int error_;
};

// Whether `path` names the plain file of `open_file` (what fstat tells of an
// open file): 0, EINVAL when the name is a link or another kind of file,
// EBUSY when it names another file or none (another run has replaced or
// renamed it).
int check_named(const struct stat& open_file, const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT ? EBUSY : errno;
  if (!S_ISREG(named.st_mode)) return EINVAL;
  return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino ? 0 : EBUSY;
}

// Opens and locks the file at `path` beside a data file, creating it (when
// asked to) or taking over one that a killed run left; waits for a run that
// holds it when asked to. Returns 0, EBUSY when another run holds it, or the
// error number.
int take_file_beside(const std::string& path, bool create, bool wait, int& taken) {
  constexpr int kAttempts = 3;
  const int flags = O_RDWR | (create ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return errno;
    if (const int error = lock_bytes(fd, F_WRLCK, 0, 0, wait)) {
      ::close(fd);
      return error;
    }
    // Between the open and the lock the run that held the file may have put
    // it in place of its data file or removed it: then the name is tried
    // again.
    struct stat info {};
    const int named = ::fstat(fd, &info) == 0 ? check_named(info, path) : errno;
    if (named == 0 && info.st_nlink == 1 && make_blocking(fd)) {
      taken = fd;
      return 0;
    }
    ::close(fd);
    if (named != EBUSY) return named != 0 ? named : EINVAL;  // linked elsewhere: not ours to empty
  }
  return EBUSY;
}

void discard(const NewFile& file) {
  // Removed while still locked, so that no other run takes it over first.
  ::unlink(file.path.c_str());
  ::close(file.fd);
}

int create_file_beside(const std::string& path, const Attributes& attributes, NewFile& created) {
  NewFile file{-1, path_beside(path, kNewFileSuffix)};
  if (const int error = take_file_beside(file.path, true, false, file.fd)) return error;
  int error = ::ftruncate(file.fd, 0) == 0 ? 0 : errno;  // what a killed run left
  if (!error) error = take_attributes(file.fd, attributes);
  if (error) {
    discard(file);
    return error;
  }
  created = std::move(file);
  return 0;
}

// Makes a rename in `directory` durable, where the directory can be opened.
// It comes after the rename has put the new file in place, and a failure
// cannot undo that: the operation has succeeded either way.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Makes the new file durable and renames it over `path`. On failure the old
// file is untouched and the new one is removed. The descriptor stays open.
int move_into_place(const NewFile& file, const std::string& path) {
  if (::fsync(file.fd) != 0 || ::rename(file.path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(file.path.c_str());
    return error;
  }
  return 0;
}

// ------------------------------------------------------------ undo journal

// The undo journal of a rewrite in place: a header line naming the data file
// (device and inode), the record's offset and length and a hash of what
// follows, then the record's old bytes and its new bytes.
constexpr std::string_view kJournalMagic = "zk-undo";
// Two records of the longest length and a header line.
constexpr std::size_t kLongestJournal = 2 * (std::size_t{UINT16_MAX} + 2) + 128;

struct UndoRecord {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t offset = 0;
  std::string old_bytes;
  std::string new_bytes;
};

std::string journal_text(const struct stat& data, off_t offset, std::string_view old_bytes,
                         std::string_view new_bytes) {
  const std::string bytes = std::string(old_bytes) + std::string(new_bytes);
  std::string header(kJournalMagic);
  for (const std::uint64_t number :
       {std::uint64_t{data.st_dev}, std::uint64_t{data.st_ino}, static_cast<std::uint64_t>(offset),
        std::uint64_t{old_bytes.size()}, hash_bytes(bytes)}) {
    header += " " + std::to_string(number);
  }
  return header + "\n" + bytes;
}

// The undo record in `text`, or none when the journal is not whole: its run
// died while writing it, before it touched the record.
std::optional<UndoRecord> parse_journal(std::string_view text) {
  const std::size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos) return std::nullopt;
  std::uint64_t numbers[5] = {};
  const char* at = text.data() + kJournalMagic.size();
  const char* const end = text.data() + header_end;
  if (text.substr(0, kJournalMagic.size()) != kJournalMagic) return std::nullopt;
  for (std::uint64_t& number : numbers) {
    if (at == end || *at != ' ') return std::nullopt;
    const auto [next, error] = std::from_chars(at + 1, end, number);
    if (error != std::errc{}) return std::nullopt;
    at = next;
  }
  const auto [device, inode, offset, length, hash] = numbers;
  const std::string_view bytes = text.substr(header_end + 1);
  if (at != end || bytes.size() != 2 * length || hash_bytes(bytes) != hash) return std::nullopt;
  const std::string_view old_bytes = bytes.substr(0, length);
  return UndoRecord{device, inode, offset, std::string(old_bytes), std::string(bytes.substr(length))};
}

// A record that a write or its undoing was cut short in: each byte old or
// new, and the whole neither.
bool is_mixture(std::string_view now, const UndoRecord& undo) {
  if (now == undo.old_bytes || now == undo.new_bytes) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] != undo.old_bytes[i] && now[i] != undo.new_bytes[i]) return false;
  }
  return true;
}

// Puts the old bytes back where the record that `undo` names holds a mixture.
// A file since replaced or removed, and a record written over since, are
// left as they are. Returns 0 or the error number.
int put_back_mixture(const UndoRecord& undo, const std::string& data_path) {
  const int fd = ::open(data_path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat info {};
  int error = ::fstat(fd, &info) == 0 ? 0 : errno;
  if (!error && S_ISREG(info.st_mode) && info.st_dev == undo.device && info.st_ino == undo.inode) {
    std::string now(undo.old_bytes.size(), '\0');
    std::size_t got = 0;
    const off_t offset = static_cast<off_t>(undo.offset);
    error = read_fully(fd, now.data(), now.size(), offset, got);
    if (!error && got == now.size() && is_mixture(now, undo)) {
      error = write_fully(fd, undo.old_bytes, offset);
      if (!error && ::fsync(fd) != 0) error = errno;
    }
  }
  ::close(fd);
  return error;
}

// Settles the journal open (and locked) at `journal_fd`: what a run that died
// part way through a rewrite left there is undone where needed, and the
// journal is emptied. Returns 0 when it is empty, or the error number.
int settle_journal(int journal_fd, const std::string& data_path) {
  std::string text(kLongestJournal + 1, '\0');
  std::size_t got = 0;
  if (const int error = read_fully(journal_fd, text.data(), text.size(), 0, got)) return error;
  if (got == 0) return 0;
  text.resize(got);
  if (const std::optional<UndoRecord> undo = parse_journal(text)) {
    if (const int error = put_back_mixture(*undo, data_path)) return error;
  }
  // Durably empty: an empty journal is never undone, should its removal be
  // lost.
  if (::ftruncate(journal_fd, 0) != 0 || ::fsync(journal_fd) != 0) return errno;
  return 0;
}

// Settles the journal held at `journal` and removes it once settled; one
// that cannot be settled stays for the next run. Its lock goes with the
// close. Returns 0 or the error number.
int settle_and_remove(const NewFile& journal, const std::string& data_path) {
  const int unsettled = settle_journal(journal.fd, data_path);
  if (!unsettled) ::unlink(journal.path.c_str());
  ::close(journal.fd);
  return unsettled;
}

// The undo journal of the data file at `path`, held while in scope by the
// run that rewrites a record of it. Taking it settles what a dead run left.
class UndoJournal {
 public:
  explicit UndoJournal(std::string data_path) : data_path_(std::move(data_path)) {}
  ~UndoJournal() {
    if (file_.fd >= 0) settle_and_remove(file_, data_path_);
  }
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // Waits a bounded time for another run's rewrite. The journal is a copy of
  // a record: it gets the data file's permissions, so that whoever may write
  // the file may settle it. Where the directory takes no new file and no
  // journal is left, the rewrite goes without one. Returns 0 or the error
  // number.
  int take(const Attributes& attributes) {
    const std::string path = path_beside(data_path_, kJournalSuffix);
    int fd = -1;
    const int error = take_file_beside(path, true, true, fd);
    struct stat left {};
    if ((error == EACCES || error == EPERM) && ::lstat(path.c_str(), &left) != 0 && errno == ENOENT) return 0;
    if (error) return error;
    if (const int unsettled = settle_journal(fd, data_path_)) {
      ::close(fd);
      return unsettled;
    }
    take_attributes(fd, attributes);  // at best: one left by another user keeps its own
    file_ = {fd, path};
    return 0;
  }

  // The record's bytes before and after, durable (with the journal's name)
  // before the record is touched. Returns 0 or the error number.
  int record(const struct stat& data, off_t offset, std::string_view old_bytes, std::string_view new_bytes) {
    if (file_.fd < 0) return 0;
    const std::string text = journal_text(data, offset, old_bytes, new_bytes);
    if (const int error = write_fully(file_.fd, text, 0)) return error;
    if (::fsync(file_.fd) != 0) return errno;
    sync_directory(directory_of(file_.path));
    return 0;
  }

 private:
  std::string data_path_;
  NewFile file_;
};

// Settles a journal that a dead run left beside the data file at `path`,
// waiting for a run that holds it when asked to. Returns 0 when there is
// none left, or the error number.
int settle_journal_left(const std::string& path, bool wait) {
  NewFile journal{-1, path_beside(path, kJournalSuffix)};
  const int error = take_file_beside(journal.path, false, wait, journal.fd);
  if (error) return error == ENOENT ? 0 : error;
  return settle_and_remove(journal, path);
}

}  // namespace

DataFile::DataFile(std::string name, Organisation organisation, std::uint16_t record_length)
    : name_(std::move(name)),
      organisation_(organisation),
      record_length_(record_length),
      record_(record_length, ' ') {}

DataFile::~DataFile() {
  if (is_open()) close_without_saving();
}

void DataFile::finish(Status result) {
  status_ = result;
  if (organisation_ == Organisation::relative) status_copy_ = result;
}

void DataFile::fail_with_errno(int error) { finish(status_for_errno(error)); }

// What the file holds is measured for a later save to compare with.
void DataFile::open_input() {
  open_existing(OpenMode::input, O_RDONLY);
  content_read_.reset();
  if (status_ == status::not_found) {
    content_read_ = Content{};
  } else if (status_ == status::ok) {
    Content content{true};
    if (measure_content(fd_, content.size, content.hash) == 0) content_read_ = content;
  }
}

void DataFile::open_input_output() { open_existing(OpenMode::input_output, O_RDWR); }

void DataFile::open_existing(OpenMode mode, int flags) {
  last_read_.reset();
  if (is_open()) return finish(status::already_open);
  // Without blocking: the open of a pipe would wait for its other end, and
  // that of a terminal could make it the program's controlling one.
  const int fd = ::open(name_.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail_with_errno(errno);
  // Only plain files: a device or a pipe could feed a line read without end.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !make_blocking(fd)) {
    ::close(fd);
    return finish(status::io_error);
  }
  settle_journal_left(name_, false);  // unless another run holds it, or it cannot be settled now
  fd_ = fd;
  mode_ = mode;
  next_offset_ = 0;
  finish(status::ok);
}

void DataFile::open_output() {
  last_read_.reset();
  if (is_open()) return finish(status::already_open);
  Attributes attributes;
  if (const Status refused = examine_file_to_replace(name_, attributes); refused != status::ok) {
    return finish(refused);
  }
  NewFile created;
  if (const int error = create_file_beside(name_, attributes, created)) return fail_with_errno(error);
  fd_ = created.fd;
  output_path_ = std::move(created.path);
  mode_ = OpenMode::output;
  next_offset_ = 0;
  finish(status::ok);
}

void DataFile::close() {
  last_read_.reset();
  if (!is_open()) return finish(status::not_open);
  if (mode_ == OpenMode::output) {
    commit_output();
  } else {
    ::close(fd_);
    finish(status::ok);
  }
  fd_ = -1;
  mode_ = OpenMode::closed;
}

void DataFile::close_without_saving() {
  if (mode_ != OpenMode::output) return close();
  last_read_.reset();
  discard(NewFile{fd_, std::exchange(output_path_, {})});
  output_failure_.reset();
  fd_ = -1;
  mode_ = OpenMode::closed;
  finish(status::ok);
}

// A write that failed earlier leaves out a record, and a file that another
// run has changed since this one read it holds that run's work: the new file
// is then dropped, never put in place. The file in place is locked against
// rewrites until it has been compared and replaced.
void DataFile::commit_output() {
  const NewFile written{fd_, std::move(output_path_)};
  output_path_.clear();
  if (const std::optional<Status> failure = std::exchange(output_failure_, std::nullopt)) {
    discard(written);
    return finish(*failure);
  }
  const int in_place = ::open(name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  Status result = in_place < 0 && errno != ENOENT ? status_for_errno(errno) : compare_content_read(in_place);
  if (result == status::ok) {
    if (const int error = move_into_place(written, name_)) result = status_for_errno(error);
  } else {
    ::unlink(written.path.c_str());
  }
  if (in_place >= 0) ::close(in_place);
  if (result == status::ok) {
    sync_directory(directory_of(name_));
    Content content{true};
    content_read_.reset();
    if (measure_content(written.fd, content.size, content.hash) == 0) content_read_ = content;
  }
  ::close(written.fd);
  finish(result);
}

// Whether the file in place, open at `in_place` (-1: there is none), is
// still what the last open for input found; "00" when nothing was read. The
// bytes stay locked for reading afterwards, until the descriptor is closed.
Status DataFile::compare_content_read(int in_place) const {
  if (!content_read_) return status::ok;
  Content now;
  if (in_place >= 0) {
    struct stat info {};
    if (::fstat(in_place, &info) != 0) return status_for_errno(errno);
    if (!S_ISREG(info.st_mode)) return status::io_error;
    if (const int error = lock_bytes(in_place, F_RDLCK, 0, 0, true)) return status_for_errno(error);
    now.present = true;
    if (const int error = measure_content(in_place, now.size, now.hash)) return status_for_errno(error);
  }
  return now == *content_read_ ? status::ok : status::changed_since_read;
}

void DataFile::read_next() {
  last_read_.reset();
  if (mode_ != OpenMode::input && mode_ != OpenMode::input_output) return finish(status::read_not_allowed);
  switch (organisation_) {
    case Organisation::relative:
      return finish(status::wrong_organisation);
    case Organisation::record_sequential:
      return read_next_record();
    case Organisation::line_sequential:
      return read_next_line();
  }
}

void DataFile::read_next_record() {
  bytes_read_.resize(record_length_);
  std::size_t got = 0;
  if (const int error = read_fully(fd_, bytes_read_.data(), bytes_read_.size(), next_offset_, got)) {
    return fail_with_errno(error);
  }
  // A partial record at the end (a cut-off copy, a DOS end-of-file byte) is
  // not a record.
  if (got < bytes_read_.size()) return finish(status::end_of_file);
  record_ = bytes_read_;
  last_read_ = RecordSpan{next_offset_, record_length_, 0, 0};
  next_offset_ += record_length_;
  finish(status::ok);
}

void DataFile::read_next_line() {
  std::optional<Line> line;
  const Status result = read_line(next_offset_, line);
  if (result != status::ok) return finish(result);
  if (!line) return finish(status::end_of_file);
  bytes_read_ = line->head;
  record_ = std::move(line->head);
  record_.resize(record_length_, ' ');
  last_read_ = line->span;
  next_offset_ = line->span.offset + static_cast<off_t>(line->span.length + line->span.ending_length);
  finish(status::ok);
}

// Finds the line that begins at `offset`; leaves `line` empty at the end of
// the file. The search for its end stops soon after the longest line.
Status DataFile::read_line(off_t offset, std::optional<Line>& line) const {
  Line found;
  found.span.offset = offset;
  std::uint64_t length = 0;  // bytes before the line feed, or up to the end of the file
  char last_byte = 0;
  bool ended_by_line_feed = false;
  char buffer[kBlockSize];
  for (off_t position = offset; !ended_by_line_feed && length <= kLongestLine + 1;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return status_for_errno(errno);
    if (n == 0) break;
    const auto* line_feed =
        static_cast<const char*>(std::memchr(buffer, kLineFeed, static_cast<std::size_t>(n)));
    const std::size_t taken =
        line_feed ? static_cast<std::size_t>(line_feed - buffer) : static_cast<std::size_t>(n);
    // One byte beyond the record length is kept so that a carriage return
    // ending a line of exactly that length can be told from the line's bytes.
    const std::size_t room = record_length_ + 1u - found.head.size();
    found.head.append(buffer, std::min(taken, room));
    if (taken > 0) last_byte = buffer[taken - 1];
    length += taken;
    position += static_cast<off_t>(taken);
    ended_by_line_feed = line_feed != nullptr;
  }
  if (ended_by_line_feed) {
    const bool crlf = length > 0 && last_byte == kCarriageReturn;
    if (crlf) --length;
    found.span.ending_length = crlf ? 2 : 1;
  } else if (length == 0 || (length == 1 && last_byte == kDosEndOfFile)) {
    return status::ok;
  }
  if (length > kLongestLine) return status::io_error;
  found.span.length = length;
  found.head.resize(std::min<std::uint64_t>(length, record_length_));
  line = std::move(found);
  return status::ok;
}

void DataFile::read_by_number() {
  last_read_.reset();
  if (mode_ != OpenMode::input && mode_ != OpenMode::input_output) return finish(status::read_not_allowed);
  if (organisation_ != Organisation::relative) return finish(status::wrong_organisation);
  const std::uint32_t number = relative_record_number_;
  if (number == 0) return finish(status::no_record);

  const std::size_t slot_size = record_length_ + kRecordMarker.size();
  const off_t offset = static_cast<off_t>(number - 1) * static_cast<off_t>(slot_size);
  bytes_read_.resize(slot_size);
  std::size_t got = 0;
  if (const int error = read_fully(fd_, bytes_read_.data(), slot_size, offset, got)) {
    return fail_with_errno(error);
  }
  if (got < slot_size) return finish(status::no_record);  // beyond the end, or a cut-off slot
  const std::string_view slot(bytes_read_);
  const std::string_view marker = slot.substr(record_length_);
  if (marker == kEmptySlotMarker) return finish(status::no_record);
  if (marker != kRecordMarker) return finish(status::io_error);  // the file is damaged

  record_.assign(slot.substr(0, record_length_));
  last_read_ = RecordSpan{offset, record_length_, static_cast<unsigned>(kRecordMarker.size()), number};
  finish(status::ok);
}

// Blank-pads or cuts the record area to the record length. A line ending in
// a line-sequential record would make two lines of it on disk: such a record
// cannot be written.
bool DataFile::prepare_record() {
  record_.resize(record_length_, ' ');
  return organisation_ != Organisation::line_sequential ||
         record_.find_first_of(kLineEndings) == std::string::npos;
}

std::string DataFile::framed_record() const {
  if (organisation_ == Organisation::record_sequential) return record_;
  return record_ + std::string(kRecordMarker);
}

void DataFile::write() {
  last_read_.reset();
  if (mode_ != OpenMode::output) return finish(status::write_not_allowed);
  const Status result = write_next_record();
  if (result != status::ok) output_failure_ = result;
  finish(result);
}

Status DataFile::write_next_record() {
  if (!prepare_record()) return status::line_ending_in_record;
  const std::string data = framed_record();
  if (const int error = write_fully(fd_, data, next_offset_)) return status_for_errno(error);
  next_offset_ += static_cast<off_t>(data.size());
  return status::ok;
}

void DataFile::rewrite() {
  const std::optional<RecordSpan> last = std::exchange(last_read_, std::nullopt);
  if (mode_ != OpenMode::input_output) return finish(status::rewrite_not_allowed);
  if (!last || (organisation_ == Organisation::relative && last->number != relative_record_number_)) {
    return finish(status::rewrite_without_read);
  }
  if (!prepare_record()) return finish(status::line_ending_in_record);
  if (organisation_ != Organisation::line_sequential) return finish(rewrite_in_place(*last, framed_record()));
  // The new line is the record area; bytes of the old line beyond the record
  // length are kept after it. When that keeps the line's length it is
  // written in place, otherwise the whole file is written afresh so that no
  // neighbouring line is overwritten.
  if (last->length >= record_length_) return finish(rewrite_in_place(*last, record_));
  finish(replace_line_through_new_file(*last, record_));
}

// Writes `data` over the first bytes of the record last read, under a lock
// on the record and with its undo journal, when the record on disk is still
// the one read.
Status DataFile::rewrite_in_place(const RecordSpan& last, std::string_view data) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return status_for_errno(errno);
  const ByteLock record(fd_, last.offset, static_cast<off_t>(last.length + last.ending_length));
  if (record.error()) return status_for_errno(record.error());
  UndoJournal journal(name_);
  if (const int error = journal.take(attributes_of(info))) return status_for_errno(error);
  if (const Status compared = compare_with_disk(last, info); compared != status::ok) return compared;
  const std::string_view old_bytes = std::string_view(bytes_read_).substr(0, data.size());
  if (const int error = journal.record(info, last.offset, old_bytes, data)) return status_for_errno(error);
  if (const int error = overwrite_durably(fd_, data, last.offset)) return status_for_errno(error);
  return status::ok;
}

// Whether the name still leads to the file open here (`open_file`, as fstat
// told) and the record there is still the one read: "00", "94" when another
// run changed either, or the status of a failed read.
Status DataFile::compare_with_disk(const RecordSpan& last, const struct stat& open_file) const {
  struct stat named {};
  if (::stat(name_.c_str(), &named) != 0) {
    return errno == ENOENT ? status::changed_since_read : status_for_errno(errno);
  }
  if (named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino) return status::changed_since_read;
  if (organisation_ == Organisation::line_sequential) {
    std::optional<Line> line;
    if (const Status read = read_line(last.offset, line); read != status::ok) return read;
    const bool same = line && line->span.length == last.length &&
                      line->span.ending_length == last.ending_length && line->head == bytes_read_;
    return same ? status::ok : status::changed_since_read;
  }
  std::string now(bytes_read_.size(), '\0');
  std::size_t got = 0;
  if (const int error = read_fully(fd_, now.data(), now.size(), last.offset, got)) {
    return status_for_errno(error);
  }
  return got == now.size() && now == bytes_read_ ? status::ok : status::changed_since_read;
}

// The whole file is locked while it is copied with the new line into a new
// file and that file is put in its place.
Status DataFile::replace_line_through_new_file(const RecordSpan& last, std::string_view text) {
  const off_t old_line_end = last.offset + static_cast<off_t>(last.length);
  const off_t new_line_end = last.offset + static_cast<off_t>(text.size());
  NewFile created;
  {
    const ByteLock whole_file(fd_, 0, 0);
    if (whole_file.error()) return status_for_errno(whole_file.error());
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return status_for_errno(errno);
    // In-place rewrites wait for the whole-file lock; one that a dead run
    // left part way is undone before the file is copied.
    if (const int error = settle_journal_left(name_, true)) return status_for_errno(error);
    // A link would be cut by the rename.
    if (check_named(info, name_) == EINVAL) return status::io_error;
    if (const Status compared = compare_with_disk(last, info); compared != status::ok) return compared;
    if (const int error = create_file_beside(name_, attributes_of(info), created)) {
      return status_for_errno(error);
    }
    int error = copy_range(fd_, 0, last.offset, created.fd, 0);
    if (!error) error = write_fully(created.fd, text, last.offset);
    if (!error) error = copy_range(fd_, old_line_end, info.st_size, created.fd, new_line_end);
    if (error) {
      discard(created);
      return status_for_errno(error);
    }
    if ((error = move_into_place(created, name_))) {
      ::close(created.fd);
      return status_for_errno(error);
    }
  }
  // The name now belongs to the new file: go on reading and writing there.
  // It is a new file no longer, so another run may take its old name over.
  unlock_bytes(created.fd, 0, 0);
  ::close(fd_);
  fd_ = created.fd;
  next_offset_ += new_line_end - old_line_end;
  sync_directory(directory_of(name_));
  return status::ok;
}

void DataFiles::close_all() {
  for (DataFile* file : {&vend, &venkey, &vctrl, &inven, &invkey, &ictrl, &staff, &pospar, &anals}) {
    if (file->is_open()) file->close_without_saving();
  }
}

FilePresence check_file_presence(std::string_view name) {
  const std::string path(name.substr(0, name.find_last_not_of(' ') + 1));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {errno, 0};
  return {0, static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace update
