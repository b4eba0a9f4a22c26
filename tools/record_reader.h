// What the shop tools share about reading a data file: the file's bytes taken
// without waiting or writing, split into numbered records by the file's
// organisation with what is wrong in its framing, and each field checked
// against the content its layout gives. The framing follows the update
// program's data files (update/data_file.h); the tools only read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "record_layout.h"

namespace shop_tools {

// ---------------------------------------------------------------- the bytes

// The whole of a plain file, opened read-only. A pipe, a device or a
// directory is refused without waiting on it; `failure` then tells why.
inline bool read_plain_file(const std::string& path, std::string& bytes, std::string& failure) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failure = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    failure = "not a plain file";
    close(fd);
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

// ---------------------------------------------------------------- framing

// A record as found in the file. `number` counts from 1: the relative record
// number, or the record's place in a sequential file.
struct Record {
  std::size_t number;
  std::string bytes;  // record-length bytes; a short line is padded with blanks
  // What breaks its framing, so that its bytes may not be the record.
  std::vector<std::string> damage;
};

// Something wrong with the framing: one that damages a record is in the
// record's `damage` too; an untidy one (a line ended by LF alone, say) leaves
// the record whole. A record cut short by the end of the file has the number
// it would have had and is not among the records.
struct FramingProblem {
  std::size_t record;
  std::string what;
};

struct FramedFile {
  std::vector<Record> records;  // empty slots of a relative file are left out
  std::vector<FramingProblem> problems;
  std::size_t slot_count = 0;  // relative files: slots, empty ones included
};

using update::disk::kEmptySlotMarker;
using update::disk::kRecordMarker;

// Shows file bytes in a message without sending control characters to the
// terminal.
inline std::string printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) shown += (c >= ' ' && c <= '~') ? c : '.';
  return '"' + shown + '"';
}

// Slots of the record and CR LF, or of any bytes and CR NUL when the slot is
// empty. A slot with another marker is kept as a damaged record, so that one
// bad byte does not make the records it points at look missing.
inline FramedFile frame_relative(std::string_view bytes, std::size_t length) {
  FramedFile file;
  const std::size_t slot_length = length + 2;
  std::size_t start = 0;
  for (; start + slot_length <= bytes.size(); start += slot_length) {
    const std::size_t number = ++file.slot_count;
    const std::string_view slot = bytes.substr(start, slot_length);
    const std::string_view marker = slot.substr(length);
    if (marker == kEmptySlotMarker) continue;
    Record& record = file.records.emplace_back(Record{number, std::string(slot.substr(0, length)), {}});
    if (marker != kRecordMarker) {
      record.damage.push_back("slot marker " + printable(marker) + " is neither CR LF nor CR NUL");
      file.problems.push_back({number, record.damage.back()});
    }
  }
  if (start < bytes.size())
    file.problems.push_back({file.slot_count + 1, "cut short: the last slot has " +
                                                      std::to_string(bytes.size() - start) + " of " +
                                                      std::to_string(slot_length) + " bytes"});
  return file;
}

// Records of `length` bytes back to back.
inline FramedFile frame_record_sequential(std::string_view bytes, std::size_t length) {
  FramedFile file;
  std::size_t start = 0;
  for (; start + length <= bytes.size(); start += length)
    file.records.push_back({file.records.size() + 1, std::string(bytes.substr(start, length)), {}});
  if (start < bytes.size())
    file.problems.push_back({file.records.size() + 1, "cut short: the last record has " +
                                                          std::to_string(bytes.size() - start) + " of " +
                                                          std::to_string(length) + " bytes"});
  return file;
}

// One record a line, ended by CR LF; a shorter line reads as the record padded
// with blanks. A line ended by LF alone or not at all is untidy; one longer
// than the record length, or holding CR or NUL, is damaged. A lone DOS
// end-of-file byte (0x1A) at the very end is not a record.
inline FramedFile frame_line_sequential(std::string_view bytes, std::size_t length) {
  FramedFile file;
  if (bytes.ends_with(update::disk::kDosEndOfFile) && (bytes.size() == 1 || bytes[bytes.size() - 2] == '\n'))
    bytes.remove_suffix(1);
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t newline = bytes.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    std::string_view line = bytes.substr(start, end - start);
    Record record{file.records.size() + 1, "", {}};
    auto problem = [&](const std::string& what, bool damaged) {
      file.problems.push_back({record.number, what});
      if (damaged) record.damage.push_back(what);
    };
    if (newline == std::string_view::npos || !line.ends_with('\r')) problem("line not ended by CR LF", false);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
      problem("CR or NUL inside the line", true);
    if (line.size() > length)
      problem(std::to_string(line.size()) + " characters, longer than " + std::to_string(length), true);
    record.bytes = std::string(line.substr(0, length));
    record.bytes.resize(length, ' ');
    file.records.push_back(std::move(record));
    start = end + 1;
  }
  return file;
}

inline FramedFile frame(std::string_view bytes, update::Organisation organisation, std::size_t length) {
  switch (organisation) {
    case update::Organisation::relative:
      return frame_relative(bytes, length);
    case update::Organisation::record_sequential:
      return frame_record_sequential(bytes, length);
    case update::Organisation::line_sequential:
      return frame_line_sequential(bytes, length);
  }
  return {};
}

// ---------------------------------------------------------------- fields

inline bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline bool all_digits_or_blanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
}

inline bool is_signed_amount(std::string_view text) {
  return !text.empty() && (text[0] == '+' || text[0] == '-') && all_digits(text.substr(1));
}

// What a field of this content must hold, or an empty text when anything goes.
inline std::string_view content_problem(update::Content content, std::string_view value) {
  using update::Content;
  switch (content) {
    case Content::digits:
    case Content::cents:
    case Content::fraction:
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

// One line for each field of the record that does not hold what its layout
// says, naming the field, its bytes and what is wrong.
inline std::vector<std::string> field_problems(std::string_view record,
                                               std::span<const update::FieldLayout> fields) {
  std::vector<std::string> problems;
  for (const update::FieldLayout& field : fields) {
    const std::string_view value = update::field_bytes(record, field);
    const std::string_view problem = content_problem(field.content, value);
    if (problem.empty()) continue;
    problems.push_back(std::string(field.name) + " (bytes " + std::to_string(field.offset) + '-' +
                       std::to_string(field.end() - 1) + ") " + printable(value) + ' ' +
                       std::string(problem));
  }
  return problems;
}

}  // namespace shop_tools
