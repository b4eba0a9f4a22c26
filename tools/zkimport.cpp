// zkimport: adds the rows of a CSV, with zkexport's headings, to one of the
// shop's data files as new records, or with --update replaces the fields a
// row gives of the record with its key.
//
//   zkimport FILE.csv --into NAME [--update] [--dry-run] [DIR]
//
// NAME is VEND.DAT, INVEN.DAT, STAFF.DAT or ANALS.DAT; DIR is the shop's
// directory, the current one when left out. Exit status 0 when the rows were
// taken (or nothing changed), 1 when a row is wrong, 2 when nothing could be
// written.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "tools/csv_import.h"
#include "update/change_log.h"

namespace {

using shop_tools::ImportOutcome;

constexpr const char* kUsage =
    "usage: zkimport FILE.csv --into NAME [--update] [--dry-run] [DIR]\n"
    "  Adds the rows of FILE.csv, a CSV with zkexport's headings in any order,\n"
    "  as new records of NAME (VEND.DAT, INVEN.DAT, STAFF.DAT or ANALS.DAT) in\n"
    "  the shop in DIR, the current directory when left out. Columns left out\n"
    "  take their defaults. Every row is checked first; when one is wrong,\n"
    "  nothing is written.\n"
    "  --update   a row whose key exists replaces the fields it gives\n"
    "  --dry-run  tells what would be added and changed; writes nothing\n"
    "  Exit status: 0 done, 1 a row is wrong, 2 nothing could be written.\n";

int usage_error(std::string_view problem) {
  std::cerr << "zkimport: " << problem << '\n' << kUsage;
  return 2;
}

struct Arguments {
  std::string csv;
  std::string into;
  std::string dir = ".";
  shop_tools::ImportOptions options;
  std::string problem;
};

Arguments parse(const std::vector<std::string_view>& args) {
  Arguments parsed;
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--update") {
      parsed.options.update = true;
    } else if (args[i] == "--dry-run") {
      parsed.options.dry_run = true;
    } else if (args[i] == "--into") {
      if (i + 1 == args.size())
        parsed.problem = "--into takes a file name";
      else
        parsed.into = args[++i];
    } else if (args[i].starts_with('-')) {
      parsed.problem = "unknown option " + std::string(args[i]);
    } else {
      plain.emplace_back(args[i]);
    }
  }
  if (!parsed.problem.empty()) return parsed;
  if (plain.empty() || plain.size() > 2)
    parsed.problem = "give the CSV file, and the shop's directory if not this one";
  else if (parsed.into.empty())
    parsed.problem = "--into NAME says which file the rows go into";
  if (!parsed.problem.empty()) return parsed;
  parsed.csv = plain[0];
  if (plain.size() == 2) parsed.dir = plain[1];
  return parsed;
}

int exit_status(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::written:
    case ImportOutcome::nothing_to_write:
      return 0;
    case ImportOutcome::rows_wrong:
      return 1;
    case ImportOutcome::not_written:
      return 2;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const auto status = platform::answer_help_or_version(argc, argv, "zkimport", kUsage, ZK_VERSION))
    return *status;
  update::set_logging_program("zkimport", ZK_VERSION);
  const Arguments parsed = parse(args);
  if (!parsed.problem.empty()) return usage_error(parsed.problem);
  const update::RecordLayout* into = shop_tools::importable_named(parsed.into);
  if (!into) return usage_error(parsed.into + ": not a file it imports into");
  std::ifstream csv(parsed.csv, std::ios::binary);
  if (!csv) {
    std::cerr << "zkimport: cannot read " << parsed.csv << ": " << std::strerror(errno) << '\n';
    return 2;
  }
  if (chdir(parsed.dir.c_str()) != 0) {
    std::cerr << "zkimport: cannot use " << parsed.dir << ": " << std::strerror(errno) << '\n';
    return 2;
  }
  return exit_status(shop_tools::import_csv(csv, parsed.csv, *into, parsed.options, std::cout, std::cerr));
}
