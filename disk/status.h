// The two-character file status that every file operation leaves. Only its
// first character, the class, decides what the program does; the second
// tells the case within the class.
#pragma once

#include <ostream>
#include <string_view>

namespace update {

class Status {
 public:
  constexpr Status() = default;
  // The two characters; anything shorter is padded with blanks.
  constexpr explicit Status(std::string_view text) {
    for (std::size_t i = 0; i < 2; ++i) chars_[i] = i < text.size() ? text[i] : ' ';
  }

  constexpr bool is_success() const { return chars_[0] == '0'; }
  constexpr bool is_end_of_file() const { return chars_[0] == '1'; }
  constexpr bool is_no_such_record() const { return chars_[0] == '2'; }
  constexpr bool is_permanent_error() const { return chars_[0] == '3'; }

  constexpr std::string_view text() const { return {chars_, 2}; }

  friend constexpr bool operator==(const Status& a, const Status& b) { return a.text() == b.text(); }
  friend constexpr bool operator==(const Status& status, std::string_view text) {
    return status.text() == text;
  }
  friend std::ostream& operator<<(std::ostream& out, const Status& status) {
    return out << '"' << status.text() << '"';
  }

 private:
  char chars_[2] = {'0', '0'};
};

// The statuses this program's file layer gives.
namespace status {
inline constexpr Status ok{"00"};
inline constexpr Status end_of_file{"10"};
inline constexpr Status no_record{"23"};
// A failure of the file system, or a name that is not a plain file.
inline constexpr Status io_error{"30"};
inline constexpr Status no_space{"34"};
inline constexpr Status not_found{"35"};
inline constexpr Status no_permission{"37"};
inline constexpr Status already_open{"41"};
inline constexpr Status not_open{"42"};
inline constexpr Status rewrite_without_read{"43"};
// A record that the file cannot hold: a line-sequential record with a line
// ending byte (CR or LF), which would split it into two lines on disk.
inline constexpr Status line_ending_in_record{"44"};
inline constexpr Status read_not_allowed{"47"};
inline constexpr Status write_not_allowed{"48"};
inline constexpr Status rewrite_not_allowed{"49"};
// The operation does not exist for the file's organisation (read by number of
// a sequential file, read next of a relative one).
inline constexpr Status wrong_organisation{"90"};
// Another run of the program holds the file's new file, or kept the bytes
// to be written locked for longer than a rewrite takes.
inline constexpr Status in_use{"93"};
// The record to be rewritten, or the file to be replaced by a save, is no
// longer what this run read: another run or program changed it meanwhile.
// Nothing was written; the record must be read again.
inline constexpr Status changed_since_read{"94"};
// The status copy of a file that keeps none (the sequential files).
inline constexpr Status none{"  "};
}  // namespace status

}  // namespace update
