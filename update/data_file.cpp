#include "update/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "framing.h"
#include "update/change_log.h"
#include "update/side_files.h"
#include "update/undo_journal.h"

namespace update {
namespace {

constexpr char kLineEndings[] = {disk::kCarriageReturn, disk::kLineFeed, '\0'};
constexpr std::size_t kBlockSize = 8192;  // reads of lines go in blocks this size

mode_t process_umask() {
  // Reading the umask means setting it; the program has a single thread.
  const mode_t current = ::umask(0);
  ::umask(current);
  return current;
}

// What a file that takes the place of another keeps of it: its permissions
// and, where the process may give them, its owner and group.
struct Attributes {
  mode_t permissions = 0;
  std::optional<FileInfo> old_file;
};

// Whether the file at `path` may be replaced by a new one, and what the new
// one is to keep of it: "00" when there is no such file, or when it is a
// plain file that this process may write. The rename that replaces it needs
// only the directory to be writable, so the file's own protection is asked
// for here. A device or a pipe is refused, as it is for input, and so is a
// link, which the rename would cut.
Status examine_file_to_replace(const std::string& path, Attributes& attributes) {
  FileInfo info;
  if (const int error = describe_name(path, info)) {
    if (error != ENOENT) return status_for_errno(error);
    attributes = {0666 & ~process_umask(), std::nullopt};
    return status::ok;
  }
  if (!info.plain) return status::io_error;
  // An open for writing lets the system decide: modes, access lists,
  // read-only mounts, unchangeable files.
  Fd fd;
  if (const int error = open_file(path, O_WRONLY, Links::refuse, fd)) return status_for_errno(error);
  if (describe(fd.get(), info) != 0 || !info.plain) return status::io_error;
  attributes = {info.permissions, info};
  return status::ok;
}

// A new file beside the data file at `path`, with the attributes of the file
// it is to replace.
int create_replacement(const std::string& path, const Attributes& attributes, SetAside& set_aside,
                       SideFile& created) {
  if (const int error =
          create_new_file(path, attributes.old_file, attributes.permissions, set_aside, created)) {
    return error;
  }
  if (attributes.old_file) {
    give_to(created.fd.get(), attributes.old_file->owner, attributes.old_file->group);
    // A change of owner may have cut the permissions.
    if (const int error = change_permissions(created.fd.get(), attributes.permissions)) {
      remove_held(created);
      return error;
    }
  }
  return 0;
}

// The size and a fingerprint of the file open at `fd`, with its bytes when
// there are at most `longest_kept` of them: what tells a save whether the
// file is still what was read. Returns 0 or the error number.
template <typename Snapshot>
int measure_content(int fd, std::uint64_t longest_kept, Snapshot& content) {
  FileInfo info;
  if (const int error = describe(fd, info)) return error;
  content = Snapshot{true, info.size, std::nullopt, 0};
  std::string bytes(std::min(info.size, longest_kept), '\0');
  std::size_t got = 0;
  if (const int error = read_fully(fd, bytes.data(), bytes.size(), 0, got)) return error;
  bytes.resize(got);
  if (info.size <= longest_kept) {
    content.bytes = std::move(bytes);
    return 0;
  }
  content.fingerprint = hash_bytes(bytes);
  for (const auto number : {info.inode, std::uint64_t(info.modified_ns), std::uint64_t(info.changed_ns)}) {
    content.fingerprint = hash_bytes(std::to_string(number), content.fingerprint);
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

void DataFile::set_status(Status result, Change change) {
  status_ = result;
  may_have_changed_ = change == Change::possible;
  if (organisation_ == Organisation::relative) status_copy_ = result;
}

void DataFile::fail_with_errno(int error) { set_status(status_for_errno(error)); }

// What the file holds is measured for a later save to compare with.
void DataFile::open_input() {
  open_existing(OpenMode::input, O_RDONLY);
  content_read_.reset();
  if (status_ == status::not_found) {
    content_read_ = Snapshot{};
  } else if (status_ == status::ok) {
    Snapshot content;
    if (measure_content(fd_.get(), kLongestKept, content) == 0) content_read_ = std::move(content);
  }
}

void DataFile::open_input_output() { open_existing(OpenMode::input_output, O_RDWR); }

void DataFile::open_existing(OpenMode mode, int flags) {
  last_read_.reset();
  if (is_open()) return set_status(status::already_open);
  Fd fd;
  if (const int error = open_file(name_, flags, Links::follow, fd)) return fail_with_errno(error);
  // Only plain files: a device or a pipe could feed a line read without end.
  FileInfo info;
  if (describe(fd.get(), info) != 0 || !info.plain || make_blocking(fd.get()) != 0) {
    return set_status(status::io_error);
  }
  // Unless another run holds it, or it cannot be settled now.
  static_cast<void>(settle_journal_left(name_, Waiting::none, set_aside_));
  fd_ = std::move(fd);
  mode_ = mode;
  next_offset_ = 0;
  set_status(status::ok);
}

void DataFile::open_output() {
  last_read_.reset();
  if (is_open()) return set_status(status::already_open);
  Attributes attributes;
  if (const Status refused = examine_file_to_replace(name_, attributes); refused != status::ok) {
    return set_status(refused);
  }
  SideFile created;
  if (const int error = create_replacement(name_, attributes, set_aside_, created))
    return fail_with_errno(error);
  fd_ = std::move(created.fd);
  output_path_ = std::move(created.path);
  mode_ = OpenMode::output;
  next_offset_ = 0;
  set_status(status::ok);
}

void DataFile::close() {
  last_read_.reset();
  if (!is_open()) return set_status(status::not_open);
  if (mode_ == OpenMode::output) {
    commit_output();
  } else {
    fd_.reset();
    set_status(status::ok);
  }
  mode_ = OpenMode::closed;
}

void DataFile::close_without_saving() {
  if (mode_ != OpenMode::output) return close();
  last_read_.reset();
  SideFile dropped{std::move(fd_), std::exchange(output_path_, {})};
  remove_held(dropped);
  output_failure_.reset();
  mode_ = OpenMode::closed;
  set_status(status::ok);
}

// A write that failed earlier leaves out a record, and a file that another
// run has changed since this one read it holds that run's work: the new file
// is then dropped, never put in place. The file in place is locked against
// rewrites until it has been compared and replaced.
void DataFile::commit_output() {
  SideFile written{std::move(fd_), std::exchange(output_path_, {})};
  if (const std::optional<Status> failure = std::exchange(output_failure_, std::nullopt)) {
    remove_held(written);
    return set_status(*failure);
  }
  Fd in_place;
  const int opened = open_file(name_, O_RDONLY, Links::refuse, in_place);
  Status result =
      opened != 0 && opened != ENOENT ? status_for_errno(opened) : compare_content_read(in_place.get());
  LoggedSave logged;
  if (result == status::ok) {
    if (const int error = announce_save(written.fd.get(), in_place.get(), logged))
      result = status_for_errno(error);
  }
  if (result == status::ok) {
    if (const int error = move_into_place(written, name_)) result = status_for_errno(error);
    logged.conclude(result);
  } else {
    remove_held(written);
  }
  if (result == status::ok) {
    sync_directory(directory_of(name_));
    Snapshot content;
    content_read_.reset();
    if (measure_content(written.fd.get(), kLongestKept, content) == 0) content_read_ = std::move(content);
  }
  set_status(result);
}

// Each record that the save changes goes into the log before the new file
// takes the old one's place: the old records are what the last open for
// input found (none when nothing was read), the new ones what `written` holds.
// A file too long for its bytes to be kept from the read is read in place
// (`in_place`, -1 when there is none): the comparison has just found it
// unchanged since.
int DataFile::announce_save(int written, int in_place, LoggedSave& logged) const {
  if (!is_logged_file(name_)) return 0;
  FileInfo info;
  if (const int error = describe(written, info)) return error;
  std::string new_bytes(info.size, '\0');
  std::size_t got = 0;
  if (const int error = read_fully(written, new_bytes.data(), new_bytes.size(), 0, got)) return error;
  std::string old_copy;
  if (content_read_ && content_read_->present && !content_read_->bytes && in_place >= 0) {
    old_copy.resize(content_read_->size);
    std::size_t old_got = 0;
    if (const int error = read_fully(in_place, old_copy.data(), old_copy.size(), 0, old_got)) return error;
    old_copy.resize(old_got);
  }
  const std::string_view old_bytes = content_read_ && content_read_->bytes
                                         ? std::string_view(*content_read_->bytes)
                                         : std::string_view(old_copy);
  const std::vector<RecordOnDisk> old_records = records_on_disk(old_bytes);
  std::vector<RecordChange> changes;
  for (const RecordOnDisk& record : records_on_disk(std::string_view(new_bytes).substr(0, got))) {
    const std::size_t index = changes.size();
    const std::string_view old_record = index < old_records.size() ? old_records[index].bytes : "";
    changes.push_back({record.offset, std::string(old_record), std::string(record.bytes)});
  }
  return logged.announce(name_, info.permissions, changes);
}

// The records of a file's bytes, in order, as a read finds them: each slot's
// or line's first record-length bytes and where they begin.
std::vector<DataFile::RecordOnDisk> DataFile::records_on_disk(std::string_view bytes) const {
  std::vector<RecordOnDisk> records;
  const std::size_t framing = organisation_ == Organisation::relative ? 2 : 0;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    std::size_t end = offset + record_length_ + framing;
    if (organisation_ == Organisation::line_sequential) {
      end = bytes.find(disk::kLineFeed, offset);
      end = end == std::string_view::npos ? bytes.size() : end + 1;
      if (end == bytes.size() && bytes.substr(offset) == std::string_view(&disk::kDosEndOfFile, 1)) break;
    }
    std::string_view record = bytes.substr(offset, std::min<std::size_t>(end - offset, record_length_));
    if (organisation_ == Organisation::line_sequential)
      record = record.substr(0, record.find_first_of(kLineEndings));
    records.push_back({offset, record});
    offset = end;
  }
  return records;
}

// Whether the file in place, open at `in_place` (-1: there is none), is
// still what the last open for input found; "00" when nothing was read. The
// bytes stay locked for reading afterwards, until the descriptor is closed.
Status DataFile::compare_content_read(int in_place) const {
  if (!content_read_) return status::ok;
  Snapshot now;
  if (in_place >= 0) {
    FileInfo info;
    if (const int error = describe(in_place, info)) return status_for_errno(error);
    if (!info.plain) return status::io_error;
    if (const int error = lock_bytes(in_place, LockKind::shared, 0, 0, Waiting::bounded)) {
      return status_for_errno(error);
    }
    if (const int error = measure_content(in_place, kLongestKept, now)) return status_for_errno(error);
  }
  return now == *content_read_ ? status::ok : status::changed_since_read;
}

void DataFile::read_next() {
  last_read_.reset();
  if (mode_ != OpenMode::input && mode_ != OpenMode::input_output)
    return set_status(status::read_not_allowed);
  switch (organisation_) {
    case Organisation::relative:
      return set_status(status::wrong_organisation);
    case Organisation::record_sequential:
      return read_next_record();
    case Organisation::line_sequential:
      return read_next_line();
  }
}

void DataFile::read_next_record() {
  bytes_read_.resize(record_length_);
  std::size_t got = 0;
  if (const int error = read_fully(fd_.get(), bytes_read_.data(), bytes_read_.size(), next_offset_, got)) {
    return fail_with_errno(error);
  }
  // A partial record at the end (a cut-off copy, a DOS end-of-file byte) is
  // not a record.
  if (got < bytes_read_.size()) return set_status(status::end_of_file);
  record_ = bytes_read_;
  last_read_ = RecordSpan{next_offset_, record_length_, 0, 0};
  next_offset_ += record_length_;
  set_status(status::ok);
}

void DataFile::read_next_line() {
  std::optional<Line> line;
  const Status result = read_line(next_offset_, line);
  if (result != status::ok) return set_status(result);
  if (!line) return set_status(status::end_of_file);
  bytes_read_ = line->head;
  record_ = std::move(line->head);
  record_.resize(record_length_, ' ');
  last_read_ = line->span;
  next_offset_ = line->span.offset + line->span.length + line->span.ending_length;
  set_status(status::ok);
}

// Finds the line that begins at `offset`; leaves `line` empty at the end of
// the file. The search for its end stops soon after the longest line.
Status DataFile::read_line(std::uint64_t offset, std::optional<Line>& line) const {
  Line found;
  found.span.offset = offset;
  std::uint64_t length = 0;  // bytes before the line feed, or up to the end of the file
  char last_byte = 0;
  bool ended_by_line_feed = false;
  char buffer[kBlockSize];
  for (std::uint64_t position = offset; !ended_by_line_feed && length <= kLongestLine + 1;) {
    std::size_t n = 0;
    if (const int error = read_some(fd_.get(), buffer, sizeof buffer, position, n))
      return status_for_errno(error);
    if (n == 0) break;
    const auto* line_feed = static_cast<const char*>(std::memchr(buffer, disk::kLineFeed, n));
    const std::size_t taken = line_feed ? static_cast<std::size_t>(line_feed - buffer) : n;
    // One byte beyond the record length is kept so that a carriage return
    // ending a line of exactly that length can be told from the line's bytes.
    const std::size_t room = record_length_ + 1u - found.head.size();
    found.head.append(buffer, std::min(taken, room));
    if (taken > 0) last_byte = buffer[taken - 1];
    length += taken;
    position += taken;
    ended_by_line_feed = line_feed != nullptr;
  }
  if (ended_by_line_feed) {
    const bool crlf = length > 0 && last_byte == disk::kCarriageReturn;
    if (crlf) --length;
    found.span.ending_length = crlf ? 2 : 1;
  } else if (length == 0 || (length == 1 && last_byte == disk::kDosEndOfFile)) {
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
  if (mode_ != OpenMode::input && mode_ != OpenMode::input_output)
    return set_status(status::read_not_allowed);
  if (organisation_ != Organisation::relative) return set_status(status::wrong_organisation);
  const std::uint32_t number = relative_record_number_;
  if (number == 0) return set_status(status::no_record);

  const std::size_t slot_size = disk::slot_length(record_length_);
  const std::uint64_t offset = std::uint64_t{number - 1} * slot_size;
  bytes_read_.resize(slot_size);
  std::size_t got = 0;
  if (const int error = read_fully(fd_.get(), bytes_read_.data(), slot_size, offset, got)) {
    return fail_with_errno(error);
  }
  if (got < slot_size) return set_status(status::no_record);  // beyond the end, or a cut-off slot
  const std::string_view slot(bytes_read_);
  const std::string_view marker = slot.substr(record_length_);
  if (marker == disk::kEmptySlotMarker) return set_status(status::no_record);
  if (marker != disk::kRecordMarker) return set_status(status::io_error);  // the file is damaged

  record_.assign(slot.substr(0, record_length_));
  last_read_ = RecordSpan{offset, record_length_, static_cast<unsigned>(disk::kRecordMarker.size()), number};
  set_status(status::ok);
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
  return record_ + std::string(disk::kLineEnding);
}

void DataFile::write() {
  last_read_.reset();
  if (mode_ != OpenMode::output) return set_status(status::write_not_allowed);
  const Status result = write_next_record();
  if (result != status::ok) output_failure_ = result;
  set_status(result);
}

void DataFile::write_bytes(std::string_view bytes) {
  last_read_.reset();
  if (mode_ != OpenMode::output) return set_status(status::write_not_allowed);
  Status result = status::ok;
  if (const int error = write_fully(fd_.get(), bytes, next_offset_)) result = status_for_errno(error);
  if (result == status::ok) next_offset_ += bytes.size();
  if (result != status::ok) output_failure_ = result;
  set_status(result);
}

Status DataFile::write_next_record() {
  if (!prepare_record()) return status::line_ending_in_record;
  const std::string data = framed_record();
  if (const int error = write_fully(fd_.get(), data, next_offset_)) return status_for_errno(error);
  next_offset_ += data.size();
  return status::ok;
}

void DataFile::rewrite() {
  const std::optional<RecordSpan> last = std::exchange(last_read_, std::nullopt);
  if (mode_ != OpenMode::input_output) return set_status(status::rewrite_not_allowed);
  if (!last || (organisation_ == Organisation::relative && last->number != relative_record_number_)) {
    return set_status(status::rewrite_without_read);
  }
  if (!prepare_record()) return set_status(status::line_ending_in_record);
  LoggedSave logged;
  if (const int error = announce_rewrite(*last, logged)) return fail_with_errno(error);
  Change change = Change::none;
  const Status result = rewrite_record(*last, change);
  // A record that may hold the new bytes is left "not confirmed": the next
  // run settles it, and the file tells which.
  if (change == Change::none) logged.conclude(result);
  set_status(result, change);
}

// The change goes into the log before a byte of the file changes.
int DataFile::announce_rewrite(const RecordSpan& last, LoggedSave& logged) {
  const std::string undoes = std::exchange(undoes_, {});
  FileInfo info;
  if (const int error = describe(fd_.get(), info)) return error;
  RecordChange change{last.offset, bytes_read_.substr(0, record_length_), record_};
  return logged.announce(name_, info.permissions, {std::move(change)}, undoes);
}

// The new line is the record area; bytes of the old line beyond the record
// length are kept after it. When that keeps the line's length it is written
// in place, otherwise the whole file is written afresh so that no
// neighbouring line is overwritten.
Status DataFile::rewrite_record(const RecordSpan& last, Change& change) {
  const bool in_place = organisation_ != Organisation::line_sequential || last.length >= record_length_;
  if (!in_place) return replace_line_through_new_file(last, record_);
  const std::string data = organisation_ == Organisation::line_sequential ? record_ : framed_record();
  return rewrite_in_place(last, data, change);
}

// Writes `data` over the first bytes of the record last read, under a lock
// on the record and with its undo journal, when the record on disk is still
// the one read. When the new bytes cannot be made durable, the old ones go
// back; where that fails too, the journal stays and `change` tells it.
Status DataFile::rewrite_in_place(const RecordSpan& last, std::string_view data, Change& change) {
  FileInfo info;
  if (const int error = describe(fd_.get(), info)) return status_for_errno(error);
  const ByteLock record(fd_.get(), last.offset, last.length + last.ending_length);
  if (record.error()) return status_for_errno(record.error());
  UndoJournal journal(name_, set_aside_);
  if (const int error = journal.take(info)) return status_for_errno(error);
  if (const Status compared = compare_with_disk(last, info); compared != status::ok) return compared;
  const std::string_view old_bytes = std::string_view(bytes_read_).substr(0, data.size());
  if (const int error = journal.record(info, last.offset, old_bytes, data)) return status_for_errno(error);
  bool unchanged = false;
  int error = overwrite_durably(fd_.get(), data, old_bytes, last.offset, unchanged);
  if (!error && (error = journal.commit())) {
    unchanged = overwrite_durably(fd_.get(), old_bytes, old_bytes, last.offset, unchanged) == 0;
  }
  if (error) {
    if (unchanged) journal.discard();
    change = unchanged ? Change::none : Change::possible;
    return status_for_errno(error);
  }
  note_own_change(last.offset, data.size(), data);
  return status::ok;
}

// Whether the name is still the plain file open here (`open_file`) and the
// record there is still the one read: "00", "30" when the name has become a
// link or another kind of file, "94" when another run changed the record or
// replaced the file, or the status of a failed read.
Status DataFile::compare_with_disk(const RecordSpan& last, const FileInfo& open_file) const {
  FileInfo named;
  if (const int error = describe_name(name_, named)) {
    return error == ENOENT ? status::changed_since_read : status_for_errno(error);
  }
  if (!named.plain) return status::io_error;
  if (!named.same_file(open_file)) return status::changed_since_read;
  if (organisation_ == Organisation::line_sequential) {
    std::optional<Line> line;
    if (const Status read = read_line(last.offset, line); read != status::ok) return read;
    const bool same = line && line->span.length == last.length &&
                      line->span.ending_length == last.ending_length && line->head == bytes_read_;
    return same ? status::ok : status::changed_since_read;
  }
  std::string now(bytes_read_.size(), '\0');
  std::size_t got = 0;
  if (const int error = read_fully(fd_.get(), now.data(), now.size(), last.offset, got)) {
    return status_for_errno(error);
  }
  return got == now.size() && now == bytes_read_ ? status::ok : status::changed_since_read;
}

// What this run wrote (`text` in place of `replaced` bytes at `offset`) is
// what a later save of the file compares with.
void DataFile::note_own_change(std::uint64_t offset, std::uint64_t replaced, std::string_view text) {
  if (!content_read_ || !content_read_->present) return;
  if (!content_read_->bytes) {
    Snapshot content;
    content_read_.reset();
    if (measure_content(fd_.get(), kLongestKept, content) == 0) content_read_ = std::move(content);
    return;
  }
  std::string& bytes = *content_read_->bytes;
  if (offset > bytes.size()) return;  // not the file read: a save is refused
  bytes.replace(offset, replaced, text);
  content_read_->size = bytes.size();
}

// The whole file is locked while it is copied with the new line into a new
// file and that file is put in its place.
Status DataFile::replace_line_through_new_file(const RecordSpan& last, std::string_view text) {
  const std::uint64_t old_line_end = last.offset + last.length;
  const std::uint64_t new_line_end = last.offset + text.size();
  SideFile created;
  {
    const ByteLock whole_file(fd_.get(), 0, 0);
    if (whole_file.error()) return status_for_errno(whole_file.error());
    FileInfo info;
    if (const int error = describe(fd_.get(), info)) return status_for_errno(error);
    // In-place rewrites wait for the whole-file lock; one that a dead run
    // left part way is undone before the file is copied.
    if (const int error = settle_journal_left(name_, Waiting::bounded, set_aside_)) {
      return status_for_errno(error);
    }
    if (const Status compared = compare_with_disk(last, info); compared != status::ok) return compared;
    if (const int error = create_replacement(name_, {info.permissions, info}, set_aside_, created)) {
      return status_for_errno(error);
    }
    int error = copy_range(fd_.get(), 0, last.offset, created.fd.get(), 0);
    if (!error) error = write_fully(created.fd.get(), text, last.offset);
    if (!error) error = copy_range(fd_.get(), old_line_end, info.size, created.fd.get(), new_line_end);
    if (error) {
      remove_held(created);
      return status_for_errno(error);
    }
    if ((error = move_into_place(created, name_))) return status_for_errno(error);
  }
  // The name now belongs to the new file: go on reading and writing there.
  // It is a new file no longer, so another run may take its old name over.
  unlock_bytes(created.fd.get(), 0, 0);
  fd_ = std::move(created.fd);
  next_offset_ = next_offset_ + new_line_end - old_line_end;
  sync_directory(directory_of(name_));
  note_own_change(last.offset, last.length, text);
  return status::ok;
}

void DataFiles::close_all() {
  for (DataFile* file : {&vend, &venkey, &vctrl, &inven, &invkey, &ictrl, &staff, &pospar, &anals}) {
    if (file->is_open()) file->close_without_saving();
  }
}

std::vector<std::string> DataFiles::take_set_aside() {
  std::vector<std::string> names;
  for (DataFile* file : {&vend, &venkey, &vctrl, &inven, &invkey, &ictrl, &staff, &pospar, &anals}) {
    for (std::string& name : file->take_set_aside()) names.push_back(std::move(name));
  }
  return names;
}

FilePresence check_file_presence(std::string_view name) {
  const std::string path(name.substr(0, name.find_last_not_of(' ') + 1));
  FileInfo info;
  if (const int error = describe_name(path, info, Links::follow)) return {error, 0};
  return {0, info.size};
}

}  // namespace update
