// How records lie in the shop's data files, apart from their layouts
// (record_layout.h): the slot markers of the relative files, the line ending
// and the DOS end-of-file byte of the line-sequential ones, the nine files,
// the files kept beside them, and the YYMMDD date.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "record_layout.h"

namespace update::disk {

// A relative file's slot: the record, then one of these two markers.
inline constexpr std::string_view kRecordMarker{"\r\n", 2};
inline constexpr std::string_view kEmptySlotMarker{"\r\0", 2};
inline constexpr std::size_t slot_length(std::size_t record_length) {
  return record_length + kRecordMarker.size();
}

// A line-sequential record ends with CR LF; a bare LF ends a line too when
// read. A lone end-of-file byte at the very end is no record.
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr std::string_view kLineEnding{"\r\n", 2};
inline constexpr char kDosEndOfFile = '\x1a';

// The nine data files of the shop, each looked up by its plain name in the
// shop's directory.
inline constexpr const RecordLayout* kDataFiles[] = {
    &layout::kVendor, &layout::kVendorKey,  &layout::kVendorControl,
    &layout::kItem,   &layout::kItemKey,    &layout::kItemControl,
    &layout::kStaff,  &layout::kParameters, &layout::kAnalysis,
};

// The files that the update program keeps beside data file NAME for a
// moment: ".NAME.new", the new file a save puts in its place, and
// ".NAME.undo", the undo journal of a rewrite in place.
enum class SideFile { new_file, undo_journal };
inline std::string side_file_name(std::string_view data_file, SideFile kind) {
  return "." + std::string(data_file) + (kind == SideFile::new_file ? ".new" : ".undo");
}

// The shop's log of every saved change, beside the data files.
inline constexpr std::string_view kChangeLogName{"CHANGES.LOG"};

// A side file that a run could not use (another operator's, or one it could
// not make sense of) is renamed to the first free "<side file>.set-aside-N",
// N from 1, and kept for someone to look at.
inline constexpr std::string_view kSetAsideMark = ".set-aside-";
inline constexpr int kMostSetAside = 999;
inline std::string set_aside_name(std::string_view side_file, int number) {
  return std::string(side_file) + std::string(kSetAsideMark) + std::to_string(number);
}
inline bool is_set_aside_name(std::string_view name) {
  return name.starts_with('.') && name.find(kSetAsideMark) != std::string_view::npos;
}

// A date as the files hold it: YYMMDD, the year taken as the calendar year
// minus 1900, and from 2000 on two digits still ("00", "01", ...).
inline int two_digit_year(int year) { return ((year - 1900) % 100 + 100) % 100; }
inline std::string date_yymmdd(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", two_digit_year(year), month, day);
  return text;
}

}  // namespace update::disk
