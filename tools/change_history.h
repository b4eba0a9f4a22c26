// zkhistory: the shop's change log read back. Lists the saved changes newest
// first, filtered by file, key, date or operator, as text or CSV; shows one
// entry in full; takes a change back under the same record lock and checks
// as a rewrite by zkupd, logging the undo as a change of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"
#include "update/change_log.h"

namespace shop_tools {

// What became of a logged change: its outcome, or none yet.
enum class EntryState { done, failed, not_confirmed };

struct HistoryEntry {
  update::ChangeEntry change;
  EntryState state = EntryState::not_confirmed;
  update::Status status;  // a failed change's status
};

struct History {
  std::vector<HistoryEntry> entries;  // in the order of the log
  std::vector<std::size_t> damaged_lines;
};

// Reads the log of the shop in `shop` line by line, handing each (none when
// it is damaged) with its number to `line_read`. A shop without a log has
// no lines. False when the log cannot be read.
bool read_log_lines(const std::filesystem::path& shop,
                    const std::function<void(std::size_t, const std::optional<update::LogLine>&)>& line_read);

// Whether the file in `shop` holds the entry's new record at its position.
bool file_holds_new_record(const std::filesystem::path& shop, const update::ChangeEntry& change);

// Reads the log of the shop in `shop`; a shop without one has no history.
// False, with a message on `errors`, when the log cannot be read.
bool read_history(const std::filesystem::path& shop, History& history, std::ostream& errors);

// The whole tool: `args` without the program name. Returns the exit status:
// 0, 1 when something was refused (a damaged line skipped, an unknown entry,
// an undo refused), 2 when it could not run.
int zkhistory(const std::vector<std::string_view>& args, std::string_view version, std::ostream& out,
              std::ostream& errors);

}  // namespace shop_tools
