// The message screens of the update program, above its forms: the ENTER
// pause that every message ends with, the message boxes, and the screens of
// message lines, among them the one telling that a file operation failed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "update/data_file.h"
#include "update/form.h"

namespace update {

// The ENTER pause: one character is accepted where the cursor stands now and
// ENTER ends it; what was typed there is ignored.
void wait_for_enter();

// On a cleared screen, a message box, then the ENTER pause where the box
// description puts it.
void show_message_box(const Form& box);

// On a cleared screen, the box telling the operator that the return field of
// a request box holds an invalid character, then the ENTER pause.
void show_invalid_return_box();

struct MessageLine {
  int line;
  int column;
  std::string text;
};

// The last line of most message screens.
inline const MessageLine kPressEnterToContinue{18, 40, "Press ENTER to Continue."};

// On a cleared screen, each line in the normal attribute, then the ENTER
// pause right after the last one.
void show_message_screen(std::span<const MessageLine> lines);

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

// The message screen telling that `what` went wrong: the file's name and
// status, and that the file was not changed (or, for "94", that another
// terminal changed it, or that the record may have changed).
void show_file_failure(std::string_view what, const DataFile& file);

}  // namespace update
