#include "update/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    case ENOENT: return status::not_found;
    case EACCES:
    case EPERM:
    case EROFS: return status::no_permission;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return status::no_space;
    case EAGAIN:
    case EBUSY: return status::in_use;
    default: return status::io_error;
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

// The new file of the data file at `path`: ".NAME.new" in the same
// directory, one name per data file. The run that writes it holds a lock on
// it until it is renamed or removed; the lock belongs to the open file, so
// that it ends with the run however the run ends. Hence
// - a run killed while it writes the file leaves this one file behind, and
//   the next save or rewrite of that data file takes it over: leftovers
//   never pile up;
// - two runs in one directory never write the same new file: the second
//   finds it locked and is refused with "93".
std::string new_file_path(const std::string& path) {
  const std::size_t base = base_name_start(path);
  return path.substr(0, base) + "." + path.substr(base) + ".new";
}

// 0, EBUSY when another run holds the lock, or the error.
int lock_for_this_run(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // start and length 0: the whole file
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? EBUSY : errno;
}

void unlock(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Whether `path` names the plain file open at `fd`: 0, EINVAL when the name
// is a link or another kind of file, EBUSY when it names another file or
// none (another run has replaced or renamed it).
int check_named(int fd, const std::string& path) {
  struct stat open_file {}, named {};
  if (::fstat(fd, &open_file) != 0) return errno;
  if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT ? EBUSY : errno;
  if (!S_ISREG(named.st_mode)) return EINVAL;
  return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino ? 0 : EBUSY;
}

// Opens and locks the new file at `new_path`, creating it or taking over one
// that a killed run left. Returns 0 or the error number.
int take_new_file(const std::string& new_path, int& taken) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd =
        ::open(new_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    if (const int error = lock_for_this_run(fd)) {
      ::close(fd);
      return error;
    }
    // Between the open and the lock the run that held the file may have put
    // it in place of its data file: then the name is tried again.
    const int named = check_named(fd, new_path);
    struct stat info {};
    if (named == 0 && ::fstat(fd, &info) == 0 && info.st_nlink == 1 && make_blocking(fd)) {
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
  NewFile file{-1, new_file_path(path)};
  if (const int error = take_new_file(file.path, file.fd)) return error;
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

void DataFile::open_input() { open_existing(OpenMode::input, O_RDONLY); }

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

// A write that failed earlier leaves out a record: the new file is then
// dropped, never put in place.
void DataFile::commit_output() {
  const NewFile written{fd_, std::move(output_path_)};
  output_path_.clear();
  if (const std::optional<Status> failure = std::exchange(output_failure_, std::nullopt)) {
    discard(written);
    return finish(*failure);
  }
  const int error = move_into_place(written, name_);
  ::close(written.fd);
  if (error) return fail_with_errno(error);
  sync_directory(directory_of(name_));
  finish(status::ok);
}

void DataFile::read_next() {
  last_read_.reset();
  if (mode_ != OpenMode::input && mode_ != OpenMode::input_output) return finish(status::read_not_allowed);
  switch (organisation_) {
    case Organisation::relative: return finish(status::wrong_organisation);
    case Organisation::record_sequential: return read_next_record();
    case Organisation::line_sequential: return read_next_line();
  }
}

void DataFile::read_next_record() {
  std::string buffer(record_length_, '\0');
  std::size_t got = 0;
  if (const int error = read_fully(fd_, buffer.data(), buffer.size(), next_offset_, got)) {
    return fail_with_errno(error);
  }
  // A partial record at the end (a cut-off copy, a DOS end-of-file byte) is
  // not a record.
  if (got < buffer.size()) return finish(status::end_of_file);
  record_ = std::move(buffer);
  last_read_ = RecordSpan{next_offset_, record_length_, 0};
  next_offset_ += record_length_;
  finish(status::ok);
}

void DataFile::read_next_line() {
  std::optional<Line> line;
  const Status result = read_line(next_offset_, line);
  if (result != status::ok) return finish(result);
  if (!line) return finish(status::end_of_file);
  record_ = std::move(line->head);
  record_.resize(record_length_, ' ');
  last_read_ = line->span;
  next_offset_ = line->span.offset + static_cast<off_t>(line->span.length + line->terminator_length);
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
    const auto* line_feed = static_cast<const char*>(std::memchr(buffer, kLineFeed, static_cast<std::size_t>(n)));
    const std::size_t taken = line_feed ? static_cast<std::size_t>(line_feed - buffer) : static_cast<std::size_t>(n);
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
    found.terminator_length = crlf ? 2 : 1;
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
  // The slot is read into a buffer kept for the next read, so that the
  // halving of a key search allocates nothing.
  slot_buffer_.resize(slot_size);
  std::size_t got = 0;
  if (const int error = read_fully(fd_, slot_buffer_.data(), slot_size, offset, got)) return fail_with_errno(error);
  if (got < slot_size) return finish(status::no_record);  // beyond the end, or a cut-off slot
  const std::string_view slot(slot_buffer_);
  const std::string_view marker = slot.substr(record_length_);
  if (marker == kEmptySlotMarker) return finish(status::no_record);
  if (marker != kRecordMarker) return finish(status::io_error);  // the file is damaged

  record_.assign(slot.substr(0, record_length_));
  last_read_ = RecordSpan{offset, record_length_, number};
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
  if (organisation_ == Organisation::line_sequential) return rewrite_line(*last);
  if (const int error = overwrite_durably(fd_, framed_record(), last->offset)) return fail_with_errno(error);
  finish(status::ok);
}

// The new line is the record area; bytes of the old line beyond the record
// length are kept after it. When that keeps the line's length it is written
// in place, otherwise the whole file is written afresh so that no
// neighbouring line is overwritten.
void DataFile::rewrite_line(const RecordSpan& last) {
  const int error = last.length >= record_length_ ? overwrite_durably(fd_, record_, last.offset)
                                                  : replace_line_through_new_file(last, record_);
  if (error) return fail_with_errno(error);
  finish(status::ok);
}

int DataFile::replace_line_through_new_file(const RecordSpan& last, std::string_view text) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return errno;
  NewFile created;
  if (const int error = create_file_beside(name_, attributes_of(info), created)) return error;
  const off_t old_line_end = last.offset + static_cast<off_t>(last.length);
  const off_t new_line_end = last.offset + static_cast<off_t>(text.size());
  int error = copy_range(fd_, 0, last.offset, created.fd, 0);
  if (!error) error = write_fully(created.fd, text, last.offset);
  if (!error) error = copy_range(fd_, old_line_end, info.st_size, created.fd, new_line_end);
  // The data file may have been replaced since it was opened (by another
  // run's rewrite, whose change this copy lacks) or be a link, which the
  // rename would cut.
  if (!error) error = check_named(fd_, name_);
  if (error) {
    discard(created);
    return error;
  }
  if ((error = move_into_place(created, name_))) {
    ::close(created.fd);
    return error;
  }
  // The name now belongs to the new file: go on reading and writing there.
  // It is a new file no longer, so another run may take its old name over.
  unlock(created.fd);
  ::close(fd_);
  fd_ = created.fd;
  next_offset_ += new_line_end - old_line_end;
  sync_directory(directory_of(name_));
  return 0;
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
