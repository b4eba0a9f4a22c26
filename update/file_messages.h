// The message screens that tell the operator a file operation failed: the
// file, its status, and that nothing in it was changed. Each ends with the
// ENTER pause.
#pragma once

#include <string_view>

#include "update/data_file.h"

namespace update {

namespace failure {
inline constexpr std::string_view not_read = "The record could not be read.";
inline constexpr std::string_view not_saved = "The record was NOT saved.";
inline constexpr std::string_view not_opened = "The file could not be opened.";
inline constexpr std::string_view parameters_not_saved = "The parameters were NOT saved.";
// Said in place of "Nothing in the file was changed." when the status is
// "94": the record, or the file, is no longer what this run read.
inline constexpr std::string_view changed_at_another_terminal =
    "Another terminal changed it meanwhile: look it up again.";
inline constexpr std::string_view nothing_changed = "Nothing in the file was changed.";
// Said when a failed rewrite could not put the old bytes back: the next run
// that opens the file does.
inline constexpr std::string_view may_have_changed = "The record may have changed: look it up again.";
}  // namespace failure

// On a cleared screen: `what` went wrong, the file's name and status, and
// that the file was not changed (or, for "94", that another terminal
// changed it, or that the record may have changed); then the ENTER pause.
void show_file_failure(std::string_view what, const DataFile& file);

}  // namespace update
