#include "update/undo_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

namespace update {
namespace {

constexpr std::string_view kPendingMagic = "zk-undo";
constexpr std::string_view kDoneMagic = "zk-done";  // written over the other, same length
static_assert(kPendingMagic.size() == kDoneMagic.size());
// Two records of the longest length and a header line.
constexpr std::size_t kLongestJournal = 2 * (std::size_t{UINT16_MAX} + 2) + 128;

struct UndoRecord {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t offset = 0;
  std::string old_bytes;
  std::string new_bytes;
};

// What a journal's bytes tell.
enum class JournalState {
  cut_short,  // not whole: its run died writing it, before the record was touched
  done,       // the new record was durable
  unusable,   // whole, but its numbers name no place in any file
  pending,    // the record may hold the new bytes, or a mixture
};

struct ParsedJournal {
  JournalState state = JournalState::cut_short;
  UndoRecord undo;
};

std::string journal_text(const FileInfo& data, std::uint64_t offset, std::string_view old_bytes,
                         std::string_view new_bytes) {
  const std::string bytes = std::string(old_bytes) + std::string(new_bytes);
  std::string header(kPendingMagic);
  for (const std::uint64_t number :
       {data.device, data.inode, offset, std::uint64_t{old_bytes.size()}, hash_bytes(bytes)}) {
    header += " " + std::to_string(number);
  }
  return header + "\n" + bytes;
}

ParsedJournal parse_journal(std::string_view text) {
  const std::size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos) return {};
  const std::string_view magic = text.substr(0, kPendingMagic.size());
  if (magic != kPendingMagic && magic != kDoneMagic) return {};
  std::uint64_t numbers[5] = {};
  const char* at = text.data() + kPendingMagic.size();
  const char* const end = text.data() + header_end;
  for (std::uint64_t& number : numbers) {
    if (at == end || *at != ' ') return {};
    const auto [next, error] = std::from_chars(at + 1, end, number);
    if (error != std::errc{}) return {};
    at = next;
  }
  const auto [device, inode, offset, length, hash] = numbers;
  const std::string_view bytes = text.substr(header_end + 1);
  if (at != end || bytes.size() / 2 != length || bytes.size() % 2 != 0 || hash_bytes(bytes) != hash)
    return {};
  if (magic == kDoneMagic) return {JournalState::done, {}};
  constexpr auto kLastOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > kLastOffset - length) return {JournalState::unusable, {}};
  return {JournalState::pending,
          {device, inode, offset, std::string(bytes.substr(0, length)), std::string(bytes.substr(length))}};
}

// A record that a write was cut short in: each byte old or new.
bool is_mixture(std::string_view now, const UndoRecord& undo) {
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] != undo.old_bytes[i] && now[i] != undo.new_bytes[i]) return false;
  }
  return true;
}

enum class Verdict { remove, set_aside };

// Puts the old bytes back where the record that `undo` names holds the new
// bytes or a mixture, in the plain file at `data_path` only, when that is
// the file the journal names and the journal's owner could have written it.
// Returns 0 (with what becomes of the journal) or the error number, when the
// journal must stay.
int undo_record(const UndoRecord& undo, const std::string& data_path, uid_t journal_owner, Verdict& verdict) {
  verdict = Verdict::set_aside;
  Fd data;
  if (const int error = open_file(data_path, O_RDWR, Links::refuse, data)) {
    if (error == ENOENT) verdict = Verdict::remove;  // the file went, and with it what the journal undoes
    return error == ENOENT || error == ELOOP ? 0 : error;
  }
  FileInfo info;
  if (const int error = describe(data.get(), info)) return error;
  const bool named = info.plain && info.device == undo.device && info.inode == undo.inode;
  if (!named || !owner_could_write(journal_owner, info)) return 0;
  verdict = Verdict::remove;
  std::string now(undo.old_bytes.size(), '\0');
  std::size_t got = 0;
  if (const int error = read_fully(data.get(), now.data(), now.size(), undo.offset, got)) return error;
  if (got < now.size() || !is_mixture(now, undo) || now == undo.old_bytes) return 0;
  bool unchanged = false;
  return overwrite_durably(data.get(), undo.old_bytes, now, undo.offset, unchanged);
}

int read_journal(int fd, std::string& text) {
  text.assign(kLongestJournal + 1, '\0');
  std::size_t got = 0;
  if (const int error = read_fully(fd, text.data(), text.size(), 0, got)) return error;
  text.resize(got);
  return 0;
}

// Settles the journal held at `journal`, which a killed run left. Returns 0
// when it is gone (removed or set aside), or the error number when it stays.
int settle(SideFile& journal, const std::string& data_path, SetAside& set_aside) {
  std::string text;
  if (const int error = read_journal(journal.fd.get(), text)) return error;
  const ParsedJournal parsed = parse_journal(text);
  Verdict verdict = parsed.state == JournalState::unusable ? Verdict::set_aside : Verdict::remove;
  if (parsed.state == JournalState::pending) {
    FileInfo info;
    if (const int error = describe(journal.fd.get(), info)) return error;
    if (const int error = undo_record(parsed.undo, data_path, info.owner, verdict)) return error;
  }
  if (verdict == Verdict::set_aside) return set_aside_held(journal, set_aside);
  remove_held(journal);
  return 0;
}

}  // namespace

UndoJournal::UndoJournal(std::string data_path, SetAside& set_aside)
    : data_path_(std::move(data_path)), set_aside_(set_aside) {}

UndoJournal::~UndoJournal() {
  if (file_.fd.is_open() && !pending_) remove_held(file_);
}

int UndoJournal::take(const FileInfo& data) {
  const std::string path = side_file_path(data_path_, SideFileKind::undo_journal);
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    SideFile taken;
    Taken how = Taken::created;
    const int error = take_side_file(path, data, data.permissions & 0666, IfAbsent::create, Waiting::bounded,
                                     set_aside_, taken, how);
    FileInfo left;
    const bool none_left = describe_name(path, left) == ENOENT;
    if ((error == EACCES || error == EPERM || error == EROFS) && none_left) return 0;
    if (error) return error;
    if (how == Taken::created) {
      give_to(taken.fd.get(), data.owner, data.group);
      file_ = std::move(taken);
      return 0;
    }
    if (const int unsettled = settle(taken, data_path_, set_aside_)) return unsettled;
  }
  return EBUSY;
}

int UndoJournal::record(const FileInfo& data, std::uint64_t offset, std::string_view old_bytes,
                        std::string_view new_bytes) {
  if (!file_.fd.is_open()) return 0;
  if (const int error = write_fully(file_.fd.get(), journal_text(data, offset, old_bytes, new_bytes), 0)) {
    return error;
  }
  if (const int error = sync_file(file_.fd.get())) return error;
  sync_directory(directory_of(file_.path));
  pending_ = true;  // the record is touched only now
  return 0;
}

int UndoJournal::commit() {
  if (!file_.fd.is_open()) return 0;
  if (const int error = write_fully(file_.fd.get(), kDoneMagic, 0)) return error;
  if (const int error = sync_file(file_.fd.get())) return error;
  pending_ = false;
  remove_held(file_);
  return 0;
}

void UndoJournal::discard() {
  pending_ = false;
  if (file_.fd.is_open()) remove_held(file_);
}

int settle_journal_left(const std::string& data_path, Waiting waiting, SetAside& set_aside) {
  std::optional<FileInfo> data;
  if (FileInfo info; describe_name(data_path, info) == 0) data = info;
  SideFile journal;
  Taken how = Taken::created;
  const int error = take_side_file(side_file_path(data_path, SideFileKind::undo_journal), data, 0,
                                   IfAbsent::leave, waiting, set_aside, journal, how);
  if (error) return error == ENOENT ? 0 : error;
  return settle(journal, data_path, set_aside);
}

}  // namespace update
