/*
 * Reads a data file record by record through one 64 KiB buffer and checks field contents against
 * their layout. Input owns the descriptor and the buffer, and RecordReader::open creates it. next
 * hands off by organisation to next_slot, next_fixed_record or next_line, and each of these
 * refills the single record_ and reports through problem(). slots_in_file and record_at work by
 * position with fstat and pread on the same descriptor, so the sequential position is left as it
 * was. open must succeed before any of these, as they all use input_.
 */
#include "tools/record_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace shop_tools {

// ---------------------------------------------------------------- the bytes

// A file's bytes through one buffer of fixed size.
class RecordReader::Input {
 public:
  explicit Input(int fd) : fd_(fd) {}
  ~Input() { close(fd_); }
  // The destructor closes the descriptor, and copies are deleted so that it is closed once only.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  int fd() const { return fd_; }
  const std::string& failure() const { return failure_; }

  // The bytes at hand, more read when none are; empty at the end.
  std::string_view available() {
    // fill(1) reads only when nothing is buffered. The view points into buffer_, so a later fill,
    // which moves bytes, makes it stale.
    fill(1);
    return {buffer_.data() + start_, end_ - start_};
  }
  void consume(std::size_t count) { start_ += count; }

  // The byte `ahead` places on, not taken; -1 past the end.
  int peek(std::size_t ahead) {
    // Needs ahead + 1 bytes buffered. A request beyond the buffer's size can never be met, and it
    // yields -1 as at the end.
    if (!fill(ahead + 1)) return -1;
    return static_cast<unsigned char>(buffer_[start_ + ahead]);
  }

  // Up to `count` bytes, fewer only at the end.
  void take(std::size_t count, std::string& bytes) {
    bytes.clear();
    while (bytes.size() < count) {
      const std::string_view at_hand = available();
      if (at_hand.empty()) return;
      const std::size_t part = std::min(at_hand.size(), count - bytes.size());
      bytes.append(at_hand.substr(0, part));
      consume(part);
    }
  }

 private:
  // Makes `wanted` bytes available unless the file ends or fails first.
  bool fill(std::size_t wanted) {
    if (end_ - start_ >= wanted) return true;
    // Moves the unread bytes to the front so that the read has room. For example, start_ 65535 and
    // end_ 65536 with 2 wanted moves one byte to 0, then reads from 1.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    while (end_ < wanted && failure_.empty()) {
      const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      // An interrupted read is retried. Any other error is kept in failure_ and stops this and
      // every later fill, so reading stops for good.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure_ = std::strerror(errno);
      // A read of 0 is the end of the file.
      if (n <= 0) break;
      end_ += static_cast<std::size_t>(n);
    }
    return end_ >= wanted;
  }

  int fd_;
  std::string failure_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

RecordReader::RecordReader(const update::RecordLayout& layout) : layout_(layout) {}

RecordReader::~RecordReader() = default;

bool RecordReader::open(const std::string& path) {
  // O_NONBLOCK keeps open from blocking on a FIFO with no writer before fstat can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failure_ = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    failure_ = "not a plain file";
    close(fd);
    return false;
  }
  input_ = std::make_unique<Input>(fd);
  return true;
}

// ---------------------------------------------------------------- framing

std::string printable(std::string_view bytes) {
  std::string shown;
  // Every byte outside 0x20..0x7E shows as '.', so "A\r\n" shows as "A..".
  for (const char c : bytes) shown += (c >= ' ' && c <= '~') ? c : '.';
  return '"' + shown + '"';
}

const Record* RecordReader::next() {
  // Cleared on every call, even after the end, so problems() describes only this call.
  problems_.clear();
  if (ended_) return nullptr;
  switch (layout_.organisation) {
    case update::Organisation::relative:
      return next_slot();
    case update::Organisation::record_sequential:
      return next_fixed_record();
    case update::Organisation::line_sequential:
      return next_line();
  }
  return nullptr;
}

void RecordReader::problem(std::size_t record, std::string what, bool damaging) {
  // Damage goes into record_, so each caller clears record_.damage before reporting on a new
  // record.
  if (damaging) record_.damage.push_back(what);
  problems_.push_back({record, std::move(what)});
}

// The end of what can be read, which a read failure cuts short.
const Record* RecordReader::end_of_input(std::size_t record) {
  ended_ = true;
  // `record` is the number the next record would have had.
  if (!input_->failure().empty()) problem(record, "cannot read on: " + input_->failure(), false);
  return nullptr;
}

const Record* RecordReader::cut_short(std::size_t got, std::string_view what) {
  // A slot is the record plus its marker, so it is longer than layout_.length.
  const std::size_t whole =
      layout_.organisation == update::Organisation::relative ? slot_length() : layout_.length;
  problem(number_ + 1,
          "cut short: the last " + std::string(what) + " has " + std::to_string(got) + " of " +
              std::to_string(whole) + " bytes",
          false);
  return end_of_input(number_ + 1);
}

const Record* RecordReader::next_slot() {
  for (;;) {
    input_->take(slot_length(), slot_);
    if (slot_.size() < slot_length())
      return slot_.empty() ? end_of_input(number_ + 1) : cut_short(slot_.size(), "slot");
    ++number_;
    const std::string_view marker = std::string_view(slot_).substr(layout_.length);
    // An empty slot still advances number_, so numbers stay slot numbers.
    if (marker == kEmptySlotMarker) continue;
    record_.number = number_;
    record_.bytes.assign(slot_, 0, layout_.length);
    record_.damage.clear();
    // A record with any other marker is still returned, with the damage attached.
    if (marker != kRecordMarker)
      problem(number_, "slot marker " + printable(marker) + " is neither CR LF nor CR NUL", true);
    return &record_;
  }
}

const Record* RecordReader::next_fixed_record() {
  input_->take(layout_.length, record_.bytes);
  if (record_.bytes.size() < layout_.length)
    return record_.bytes.empty() ? end_of_input(number_ + 1) : cut_short(record_.bytes.size(), "record");
  record_.number = ++number_;
  record_.damage.clear();
  return &record_;
}

const Record* RecordReader::next_line() {
  // The end comes when no byte is left, or when the only byte left is 0x1A. A 0x1A followed by
  // more bytes is read as a line.
  if (input_->peek(0) < 0 || (input_->peek(0) == update::disk::kDosEndOfFile && input_->peek(1) < 0))
    return end_of_input(number_ + 1);
  record_.number = ++number_;
  record_.bytes.clear();
  record_.damage.clear();
  Line line;
  for (std::string_view at_hand = input_->available(); !at_hand.empty(); at_hand = input_->available()) {
    const std::size_t newline = at_hand.find('\n');
    // Consumes up to and including the newline. The part passed on leaves the '\n' out, and substr
    // with npos keeps all of it.
    input_->consume(newline == std::string_view::npos ? at_hand.size() : newline + 1);
    take_into_line(line, at_hand.substr(0, newline));
    if (newline != std::string_view::npos) {
      line.ended_by_newline = true;
      break;
    }
  }
  // Only untidy: the record is still whole.
  if (!line.ended_by_newline || !line.carriage_return_last)
    problem(number_, "line not ended by CR LF", false);
  if (line.control_inside) problem(number_, "CR or NUL inside the line", true);
  if (line.length > layout_.length)
    problem(number_,
            std::to_string(line.length) + " characters, longer than " + std::to_string(layout_.length), true);
  // add_to_line stored at most layout_.length bytes, so this pads with blanks only. With length
  // 10, "ABC\r\n" becomes "ABC" and seven blanks.
  record_.bytes.resize(layout_.length, ' ');
  // When a read fails mid-line, the line is not returned as a record, and the failure is reported
  // under its number.
  if (!input_->failure().empty()) return end_of_input(number_);
  return &record_;
}

// A part of a line, read in pieces so that no line needs more memory than a
// record. A CR is held back until it is known not to end the line.
void RecordReader::take_into_line(Line& line, std::string_view part) {
  if (part.empty()) return;
  // A CR held back from the last part is now known to be inside the line. Adding it sets
  // control_inside.
  if (line.carriage_return_last) add_to_line(line, "\r");
  // When "AB\r" and "\nCD" arrive in separate reads, the CR is held. The next part is empty, so
  // the early return keeps the CR as the line's end.
  line.carriage_return_last = part.ends_with('\r');
  if (line.carriage_return_last) part.remove_suffix(1);
  add_to_line(line, part);
}

void RecordReader::add_to_line(Line& line, std::string_view part) {
  // The two-character view is needed for the NUL to be searched for; a plain literal would end at
  // it.
  if (!line.control_inside && part.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
    line.control_inside = true;
  // Only the first layout_.length bytes are kept, while length counts them all, so an overlong
  // line is still detected.
  if (record_.bytes.size() < layout_.length)
    record_.bytes.append(part.substr(0, layout_.length - record_.bytes.size()));
  line.length += part.size();
}

std::size_t RecordReader::slot_length() const { return layout_.length + kRecordMarker.size(); }

std::size_t RecordReader::slots_in_file() const {
  struct stat info {};
  if (fstat(input_->fd(), &info) != 0) return 0;
  // A trailing partial slot is not counted, so a 250-byte file with 102-byte slots holds 2. The
  // result is 0 when fstat fails.
  return static_cast<std::size_t>(info.st_size) / slot_length();
}

std::optional<std::string> RecordReader::record_at(std::size_t number) const {
  if (number == 0 || number > slots_in_file()) return std::nullopt;
  std::string slot(slot_length(), '\0');
  // Slot numbers count from 1, so slot n starts (n - 1) slot lengths in.
  const off_t at = static_cast<off_t>((number - 1) * slot_length());
  ssize_t n;
  do {
    n = pread(input_->fd(), slot.data(), slot.size(), at);
  } while (n < 0 && errno == EINTR);
  // A short read or an empty marker gives nullopt. A slot with any other marker still returns its
  // bytes.
  if (n != static_cast<ssize_t>(slot.size()) || slot.ends_with(kEmptySlotMarker)) return std::nullopt;
  slot.resize(layout_.length);
  return slot;
}

// ---------------------------------------------------------------- reports

bool DamageTally::names(std::size_t record) {
  // A new record counts when its number differs from the last. records_ == 0 also counts record 0
  // on the first call. Problems of one record split by another's count it twice. The 21st record
  // counted returns false.
  if (record != last_ || records_ == 0) ++records_;
  last_ = record;
  return records_ <= kNamedRecords;
}

// ---------------------------------------------------------------- fields

bool all_digits(std::string_view text) {
  // An empty text counts as all digits.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

bool all_digits_or_blanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
}

bool is_signed_amount(std::string_view text) {
  // A sign with no digits, such as "+" alone, passes.
  return !text.empty() && (text[0] == '+' || text[0] == '-') && all_digits(text.substr(1));
}

// What a field of this content must hold, or an empty text when anything goes.
std::string_view content_problem(update::Content content, std::string_view value) {
  using update::Content;
  switch (content) {
    case Content::digits:
    case Content::cents:
    case Content::fraction:
      // Cents and fractions are checked only as digits.
      return all_digits(value) ? "" : "is not all digits";
    case Content::digits_or_blanks:
      return all_digits_or_blanks(value) ? "" : "is not digits and blanks";
    case Content::signed_amount:
      return is_signed_amount(value) ? "" : "is not a sign and digits";
    case Content::text:
      return "";
  }
  return "";
}

}  // namespace

std::vector<std::string> field_problems(std::string_view record,
                                        std::span<const update::FieldLayout> fields) {
  std::vector<std::string> problems;
  for (const update::FieldLayout& field : fields) {
    const std::string_view value = update::field_bytes(record, field);
    const std::string_view problem = content_problem(field.content, value);
    if (problem.empty()) continue;
    // The range runs from offset to end() - 1, the field's last byte.
    problems.push_back(std::string(field.name) + " (bytes " + std::to_string(field.offset) + '-' +
                       std::to_string(field.end() - 1) + ") " + printable(value) + ' ' +
                       std::string(problem));
  }
  return problems;
}

}  // namespace shop_tools
