// zkexport: writes the records of one of the shop's data files to standard
// output as CSV (RFC 4180), for a spreadsheet, or those of all five into a
// folder. It only reads the data files.
//
//   zkexport [--as NAME] FILE
//   zkexport --all DIR
//
// FILE's name says which file it is (VEND.DAT, INVEN.DAT, STAFF.DAT,
// ANALS.DAT or POSPAR.DAT); --as NAME reads a file of another name as that
// one. --all writes each of the five files of the shop in the current
// directory to DIR/NAME.csv, making DIR when it does not exist. Exit status 0
// when every record was written, 1 when a damaged record was skipped, 2 when
// a file could not be exported at all.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "tools/csv_export.h"

namespace {

namespace fs = std::filesystem;
using shop_tools::ExportOutcome;
using update::RecordLayout;

std::string exportable_names() {
  std::string names;
  for (const RecordLayout* file : shop_tools::exportable_files())
    names += (names.empty() ? "" : ", ") + std::string(file->file);
  return names;
}

constexpr const char* kUsage =
    "usage: zkexport [--as NAME] FILE\n"
    "       zkexport --all DIR\n"
    "  Writes the records of FILE, one of the shop's data files, to standard\n"
    "  output as CSV; never changes it. FILE's name says which file it is:\n"
    "  VEND.DAT, INVEN.DAT, STAFF.DAT, ANALS.DAT or POSPAR.DAT. --as NAME reads\n"
    "  a file of another name as the file NAME.\n"
    "  --all writes each of those files of the shop in the current directory\n"
    "  to DIR/NAME.csv (VEND.csv, ...), making DIR when it does not exist.\n"
    "  Exit status: 0 all records written, 1 damaged records skipped,\n"
    "  2 could not export.\n";

int exit_status(ExportOutcome outcome) {
  switch (outcome) {
    case ExportOutcome::all_written:
      return 0;
    case ExportOutcome::damaged_skipped:
      return 1;
    case ExportOutcome::not_read:
      return 2;
  }
  return 2;
}

int usage_error(std::string_view problem) {
  std::cerr << "zkexport: " << problem << '\n' << kUsage;
  return 2;
}

// One file to standard output, read as the file `as_name` names.
int export_one(const std::string& path, const std::string& as_name) {
  const RecordLayout* file = shop_tools::exportable_named(as_name);
  if (!file) {
    std::cerr << "zkexport: " << as_name << ": not a file it exports; the name must be one of "
              << exportable_names() << '\n';
    return 2;
  }
  const ExportOutcome outcome = shop_tools::export_csv(path, *file, std::cout, std::cerr);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::cerr << "zkexport: cannot write the CSV: " << std::strerror(errno) << '\n';
    return 2;
  }
  return exit_status(outcome);
}

// One file of the shop to DIR/NAME.csv, made only once the file is open and
// never through a symbolic link.
int export_into(const fs::path& dir, const RecordLayout& file) {
  shop_tools::RecordReader reader(file);
  if (!shop_tools::open_for_export(reader, std::string(file.file), std::cerr)) return 2;
  const fs::path csv_path = dir / (fs::path(file.file).stem().string() + ".csv");
  const int fd = open(csv_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::cerr << "zkexport: cannot write " << csv_path.string() << ": " << std::strerror(errno) << '\n';
    return 2;
  }
  __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::out);
  std::ostream csv(&buffer);
  const ExportOutcome outcome = shop_tools::export_records(reader, csv, std::cerr);
  if (!csv.flush()) {
    std::cerr << "zkexport: cannot write " << csv_path.string() << '\n';
    return 2;
  }
  return exit_status(outcome);
}

int export_all(const fs::path& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::cerr << "zkexport: cannot make " << dir.string() << ": " << std::strerror(errno) << '\n';
    return 2;
  }
  int status = 0;
  for (const RecordLayout* file : shop_tools::exportable_files())
    status = std::max(status, export_into(dir, *file));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const auto status = platform::answer_help_or_version(argc, argv, "zkexport", kUsage, ZK_VERSION))
    return *status;
  if (args.empty()) return usage_error("no file named");
  if (args[0] == "--all")
    return args.size() == 2 ? export_all(args[1]) : usage_error("--all takes one folder");
  if (args[0] == "--as")
    return args.size() == 3 ? export_one(std::string(args[2]), std::string(args[1]))
                            : usage_error("--as takes a file name, then the file");
  if (args[0].starts_with('-')) return usage_error("unknown option " + std::string(args[0]));
  if (args.size() != 1) return usage_error("one file at a time; --all exports them all");
  return export_one(std::string(args[0]), fs::path(args[0]).filename().string());
}
