// Each file organisation's reads, rewrites and saves on arbitrary file
// contents, against a model of the file on disk. After every operation:
// - the status is the one the model gives, and a successful read yields
//   exactly the record-length bytes the model finds on disk (a line's bytes
//   blank-padded);
// - a failed read leaves the record area as it was;
// - the file holds the model's bytes: a rewrite changes only the bytes of
//   the record last read, a failed operation changes none, a save puts the
//   records written in place only at its close;
// - no new file is left beside the data file once no save is open.
//
// Input: the organisation, the record length, the size of the file in two
// bytes and the file's contents; then operations, each with its arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "record_layout.h"
#include "support/fuzz_support.h"
#include "update/data_file.h"

namespace {

using fuzz_support::check;
using fuzz_support::escaped;
using update::DataFile;
using update::Organisation;
using update::Status;
namespace status = update::status;

constexpr std::string_view kRecordMarker = "\r\n";
constexpr std::string_view kEmptySlotMarker{"\r\0", 2};

enum class Mode { closed, input, input_output, output };

// Where a record read lies on disk: as the file layer keeps it for a rewrite.
struct Span {
  std::size_t offset = 0;
  std::size_t length = 0;  // line sequential: the line without its ending
  std::uint32_t number = 0;
};

// The file on disk and the file control record, as they ought to be.
class FileModel {
 public:
  FileModel(Organisation organisation, std::size_t length, std::string disk)
      : organisation_(organisation), length_(length), disk_(std::move(disk)) {}

  const std::string& disk() const { return disk_; }
  Mode mode() const { return mode_; }

  Status open(Mode mode) {
    last_.reset();
    if (mode_ != Mode::closed) return status::already_open;
    mode_ = mode;
    next_ = 0;
    written_.clear();
    write_failure_.reset();
    return status::ok;
  }

  Status close(bool saving) {
    last_.reset();
    if (mode_ == Mode::closed) return status::not_open;
    const Mode was = std::exchange(mode_, Mode::closed);
    if (was != Mode::output) return status::ok;
    if (!saving) return status::ok;
    if (write_failure_) return *write_failure_;
    disk_ = written_;
    return status::ok;
  }

  // The status, and the record when one is read.
  Status read_next(std::optional<std::string>& record) {
    last_.reset();
    if (mode_ != Mode::input && mode_ != Mode::input_output) return status::read_not_allowed;
    if (organisation_ == Organisation::relative) return status::wrong_organisation;
    if (organisation_ == Organisation::record_sequential) {
      if (next_ + length_ > disk_.size()) return status::end_of_file;
      record = disk_.substr(next_, length_);
      last_ = Span{next_, length_, 0};
      next_ += length_;
      return status::ok;
    }
    std::size_t terminator = 0;
    const std::optional<Span> line = line_at(next_, terminator);
    if (!line) return status::end_of_file;
    record = disk_.substr(line->offset, std::min(line->length, length_));
    record->resize(length_, ' ');
    last_ = line;
    next_ = line->offset + line->length + terminator;
    return status::ok;
  }

  Status read_by_number(std::uint32_t number, std::optional<std::string>& record) {
    last_.reset();
    if (mode_ != Mode::input && mode_ != Mode::input_output) return status::read_not_allowed;
    if (organisation_ != Organisation::relative) return status::wrong_organisation;
    if (number == 0) return status::no_record;
    const std::size_t slot = length_ + kRecordMarker.size();
    const std::size_t offset = (number - 1) * slot;
    if (offset + slot > disk_.size()) return status::no_record;
    const std::string_view marker = std::string_view(disk_).substr(offset + length_, kRecordMarker.size());
    if (marker == kEmptySlotMarker) return status::no_record;
    if (marker != kRecordMarker) return status::io_error;
    record = disk_.substr(offset, length_);
    last_ = Span{offset, length_, number};
    return status::ok;
  }

  Status write(const std::string& record) {
    last_.reset();
    if (mode_ != Mode::output) return status::write_not_allowed;
    if (holds_line_ending(record)) return *(write_failure_ = status::line_ending_in_record);
    written_ +=
        organisation_ == Organisation::record_sequential ? record : record + std::string(kRecordMarker);
    return status::ok;
  }

  Status rewrite(const std::string& record, std::uint32_t number) {
    const std::optional<Span> last = std::exchange(last_, std::nullopt);
    if (mode_ != Mode::input_output) return status::rewrite_not_allowed;
    if (!last || (organisation_ == Organisation::relative && last->number != number)) {
      return status::rewrite_without_read;
    }
    if (holds_line_ending(record)) return status::line_ending_in_record;
    if (organisation_ != Organisation::line_sequential || last->length >= length_) {
      disk_.replace(last->offset, length_, record);
    } else {
      disk_.replace(last->offset, last->length, record);
      next_ += length_ - last->length;
    }
    return status::ok;
  }

 private:
  bool holds_line_ending(const std::string& record) const {
    return organisation_ == Organisation::line_sequential &&
           record.find_first_of("\r\n") != std::string::npos;
  }

  // The line that begins at `offset`: up to a line feed, less a carriage
  // return before it, or up to the end of the file unless nothing or only a
  // DOS end-of-file byte is left.
  std::optional<Span> line_at(std::size_t offset, std::size_t& terminator) const {
    if (offset >= disk_.size()) return std::nullopt;
    const std::size_t line_feed = disk_.find('\n', offset);
    if (line_feed == std::string::npos) {
      const std::size_t length = disk_.size() - offset;
      if (length == 1 && disk_[offset] == '\x1a') return std::nullopt;
      terminator = 0;
      return Span{offset, length, 0};
    }
    std::size_t length = line_feed - offset;
    terminator = 1;
    if (length > 0 && disk_[line_feed - 1] == '\r') {
      --length;
      terminator = 2;
    }
    return Span{offset, length, 0};
  }

  Organisation organisation_;
  std::size_t length_;
  std::string disk_;
  Mode mode_ = Mode::closed;
  std::size_t next_ = 0;
  std::optional<Span> last_;
  std::string written_;
  std::optional<Status> write_failure_;
};

enum Operation : std::uint8_t {
  kOpenInput,
  kOpenInputOutput,
  kOpenOutput,
  kReadNext,
  kReadByNumber,
  kSetNumber,
  kRewrite,
  kWrite,
  kClose,
  kCloseWithoutSaving,
  kOperations
};

Organisation organisation_from(std::uint8_t byte) {
  switch (byte % 3) {
    case 0:
      return Organisation::relative;
    case 1:
      return Organisation::record_sequential;
    default:
      return Organisation::line_sequential;
  }
}

// Mostly a short record length, which small inputs fill with many records;
// else one of the data files' own.
std::size_t record_length_from(std::uint8_t byte) {
  static constexpr const update::RecordLayout* kFiles[] = {
      &update::layout::kVendor,  &update::layout::kVendorKey, &update::layout::kItem,
      &update::layout::kItemKey, &update::layout::kStaff,     &update::layout::kAnalysis,
  };
  constexpr std::uint8_t kShort = 240;
  return byte < kShort ? 1 + byte % 48 : kFiles[byte % std::size(kFiles)]->length;
}

// A record area to write: most often of the record length, else shorter or
// longer, which the file layer pads or cuts.
std::string record_from(fuzz_support::InputReader& input, std::size_t length) {
  const std::uint8_t size_byte = input.byte();
  const std::size_t size = size_byte < 192 ? length : size_byte % (length + 4);
  std::string record = input.bytes(size);
  record.resize(size, 'x');
  return record;
}

std::string described(const char* what, const Status& actual, const Status& expected) {
  return std::string(what) + ": status \"" + std::string(actual.text()) + "\", model \"" +
         std::string(expected.text()) + "\"";
}

class Run {
 public:
  Run(fuzz_support::InputReader& input, Organisation organisation, std::size_t length,
      const std::string& path, std::string contents)
      : input_(input),
        length_(length),
        path_(path),
        new_file_path_(std::filesystem::path(path).parent_path() /
                       ("." + std::filesystem::path(path).filename().string() + ".new")),
        file_(path, organisation, static_cast<std::uint16_t>(length)),
        model_(organisation, length, std::move(contents)) {}

  void operate(std::uint8_t operation) {
    switch (operation % kOperations) {
      case kOpenInput:
        file_.open_input();
        return expect("open input", model_.open(Mode::input));
      case kOpenInputOutput:
        file_.open_input_output();
        return expect("open input-output", model_.open(Mode::input_output));
      case kOpenOutput:
        file_.open_output();
        return expect("open output", model_.open(Mode::output));
      case kReadNext:
        return read("read next", [&](std::optional<std::string>& record) {
          file_.read_next();
          return model_.read_next(record);
        });
      case kReadByNumber: {
        const std::uint32_t number = input_.byte();
        file_.set_relative_record_number(number);
        return read("read by number", [&](std::optional<std::string>& record) {
          file_.read_by_number();
          return model_.read_by_number(number, record);
        });
      }
      case kSetNumber:
        return file_.set_relative_record_number(input_.byte());
      case kRewrite: {
        file_.record_area() = record_from(input_, length_);
        const std::string record = padded(file_.record_area());
        file_.rewrite();
        return expect("rewrite", model_.rewrite(record, file_.relative_record_number()));
      }
      case kWrite: {
        file_.record_area() = record_from(input_, length_);
        const std::string record = padded(file_.record_area());
        file_.write();
        return expect("write", model_.write(record));
      }
      case kClose:
        file_.close();
        return expect("close", model_.close(true));
      case kCloseWithoutSaving:
        file_.close_without_saving();
        return expect("close without saving", model_.close(false));
    }
  }

  void finish() {
    // The destructor drops an unfinished save, as close_without_saving does.
    if (!file_.is_open()) return;
    file_.close_without_saving();
    expect("close at the end", model_.close(false));
  }

 private:
  std::string padded(std::string record) const {
    record.resize(length_, ' ');
    return record;
  }

  template <typename Read>
  void read(const char* what, Read both_read) {
    const std::string before = file_.record_area();
    std::optional<std::string> record;
    const Status expected = both_read(record);
    expect(what, expected);
    if (record) {
      check(file_.record_area() == *record, "a read yields the record's bytes on disk",
            [&] { return escaped(file_.record_area()) + " read, " + escaped(*record) + " on disk"; });
    } else {
      check(file_.record_area() == before, "a failed read leaves the record area as it was");
    }
  }

  void expect(const char* what, const Status& expected) {
    check(file_.status() == expected, "each operation gives the status the file calls for",
          [&] { return described(what, file_.status(), expected); });
    if (file_.organisation() == Organisation::relative) {
      check(file_.status_copy() == file_.status(), "a relative file's status copy follows its status");
    }
    const std::string disk = fuzz_support::file_contents(path_);
    check(disk == model_.disk(), "the file holds exactly the bytes it ought to", [&] {
      return std::string(what) + ": " + escaped(disk) + " on disk, " + escaped(model_.disk()) + " expected";
    });
    check(model_.mode() == Mode::output || !std::filesystem::exists(new_file_path_),
          "no new file stays beside the data file", what);
  }

  fuzz_support::InputReader& input_;
  std::size_t length_;
  std::string path_;
  std::filesystem::path new_file_path_;
  DataFile file_;
  FileModel model_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InputReader input(data, size);
  const Organisation organisation = organisation_from(input.byte());
  const std::size_t length = record_length_from(input.byte());
  const std::size_t file_size = input.byte() | std::size_t{input.byte()} << 8;
  std::string contents = input.bytes(file_size);
  const std::string path = fuzz_support::scratch_directory() + "/F.DAT";
  fuzz_support::put_file(path, contents);
  Run run(input, organisation, length, path, std::move(contents));
  while (!input.empty()) run.operate(input.byte());
  run.finish();
  return 0;
}
