// The export of a shop's records to CSV: read back by Python's csv module,
// every field of every record comes back to the bytes on disk; damaged
// records are named and skipped; the data file is never changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "e2e/support/pty_terminal.h"
#include "platform/cp437.h"
#include "record_layout.h"
#include "tools/record_reader.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace layout = update::layout;
using update::Content;
using update::FieldLayout;
using update::RecordLayout;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs `command` in the shell with its standard output and error kept apart.
struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

Outcome run(const std::string& command, const TempDir& scratch) {
  const fs::path output = scratch.path() / "output";
  const fs::path errors = scratch.path() / "errors";
  const int status = std::system((command + " >" + output.string() + " 2>" + errors.string()).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(output), contents(errors)};
}

Outcome export_file(const fs::path& file, const TempDir& scratch) {
  return run(std::string(ZK_BIN_DIR) + "/zkexport '" + file.string() + "'", scratch);
}

// The rows of a CSV text as Python's csv module reads them (strict: a stray
// quote is an error). Each cell travels back as hex, so nothing is lost.
std::vector<std::vector<std::string>> read_by_python(const std::string& csv, const TempDir& scratch) {
  put(scratch.path() / "read.csv", csv);
  put(scratch.path() / "read.py",
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    for row in csv.reader(f, strict=True):\n"
      "        print(','.join(cell.encode('utf-8').hex() for cell in row))\n");
  // Debian's own, which the test command installs, before any other on PATH.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const Outcome python_run =
      run(python + " " + (scratch.path() / "read.py").string() + " " + (scratch.path() / "read.csv").string(),
          scratch);
  EXPECT_EQ(python_run.status, 0) << python_run.errors;
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  const std::string& lines = python_run.output;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    const std::string line = lines.substr(start, end - start);
    std::vector<std::string>& row = rows.emplace_back();
    std::size_t cell_start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', cell_start);
      const std::string hex = line.substr(cell_start, comma - cell_start);
      std::string& cell = row.emplace_back();
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        cell += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      if (comma == std::string::npos) break;
      cell_start = comma + 1;
    }
    start = end + 1;
  }
  return rows;
}

// ---------------------------------------------------------------- the way back

std::u32string code_points(std::string_view utf8) {
  std::u32string decoded;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    decoded += point;
    i += static_cast<std::size_t>(length);
  }
  return decoded;
}

std::string zero_filled(const std::string& digits, std::size_t width) {
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

// The bytes a field held on disk, from its value in the CSV.
std::string field_bytes_from(const FieldLayout& field, const std::string& value) {
  switch (field.content) {
    case Content::text:
    case Content::digits_or_blanks: {
      std::string bytes;
      for (const char32_t point : code_points(value))
        bytes += static_cast<char>(platform::unicode_to_cp437(point));
      return bytes + std::string(field.width - std::min(field.width, bytes.size()), ' ');
    }
    case Content::digits:
      return value;
    case Content::cents:
    case Content::fraction: {
      const std::size_t point = value.find('.');
      const std::string whole = value.substr(0, point);
      return zero_filled((whole == "0" ? "" : whole) + value.substr(point + 1), field.width);
    }
    case Content::signed_amount:
      return value.starts_with('-') ? "-" + zero_filled(value.substr(1), field.width - 1)
                                    : "+" + zero_filled(value, field.width - 1);
  }
  return {};
}

std::span<const FieldLayout> fields_of(const RecordLayout& file, std::string_view record) {
  if (file.file != layout::kParameters.file) return file.fields;
  for (const layout::ParameterRecordLayout& type : layout::kParameterRecords)
    if (type.type == record[0]) return type.fields;
  return {};
}

std::size_t column_of(const std::vector<std::string>& header, std::string_view name) {
  return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string generate =
        std::string(ZK_BIN_DIR) + "/zkshop " + shop_.path().string() + " --overwrite";
    ASSERT_EQ(std::system(generate.c_str()), 0);
  }

  fs::path file(std::string_view name) const { return shop_.path() / name; }

  TempDir shop_;
  TempDir scratch_;
};

// A vendor's name with a quote, a comma and a letter of code page 437 (0x82
// is e acute), to be quoted and converted on the way out.
const std::string kAwkwardName = "Caf\x82 \"Le Coin\", Ltd";

TEST_F(ExportTest, EveryFieldOfEveryRecordComesBackFromTheCsv) {
  std::string vendors = contents(file("VEND.DAT"));
  vendors.replace(102 + 8, kAwkwardName.size(), kAwkwardName);  // the name of the second vendor
  put(file("VEND.DAT"), vendors);

  for (const RecordLayout* data_file :
       {&layout::kVendor, &layout::kItem, &layout::kStaff, &layout::kAnalysis, &layout::kParameters}) {
    SCOPED_TRACE(data_file->file);
    const std::string bytes = contents(file(data_file->file));
    const Outcome exported = export_file(file(data_file->file), scratch_);
    ASSERT_EQ(exported.status, 0) << exported.errors;
    EXPECT_EQ(exported.errors, "");
    EXPECT_EQ(contents(file(data_file->file)), bytes) << "the data file is left as it was";

    std::size_t lines = 0;
    for (std::size_t at = exported.output.find('\n'); at != std::string::npos;
         at = exported.output.find('\n', at + 1)) {
      ++lines;
      EXPECT_EQ(exported.output[at - 1], '\r') << "line " << lines << " ends in CR LF";
    }

    const auto rows = read_by_python(exported.output, scratch_);
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string>& header = rows.front();
    const shop_tools::FramedFile records =
        shop_tools::frame(bytes, data_file->organisation, data_file->length);
    ASSERT_EQ(rows.size(), records.records.size() + 1)
        << "a header and one row per record, empty slots left out";
    for (std::size_t r = 0; r < records.records.size(); ++r) {
      const std::string& record = records.records[r].bytes;
      const std::vector<std::string>& row = rows[r + 1];
      ASSERT_EQ(row.size(), header.size()) << "row " << r + 1;
      const std::span<const FieldLayout> fields = fields_of(*data_file, record);
      std::size_t filled = 0;
      for (const FieldLayout& field : fields) {
        const std::size_t column = column_of(header, field.name);
        ASSERT_LT(column, header.size()) << field.name;
        EXPECT_EQ(field_bytes_from(field, row[column]), update::field_bytes(record, field))
            << "record " << records.records[r].number << ", " << field.name << ": " << row[column];
      }
      for (const std::string& value : row) filled += value.empty() ? 0 : 1;
      EXPECT_LE(filled, fields.size()) << "no value in another record type's column";
    }
  }

  const auto vendor_rows = read_by_python(export_file(file("VEND.DAT"), scratch_).output, scratch_);
  EXPECT_EQ(vendor_rows[2][1], "Café \"Le Coin\", Ltd");
}

// The values as a person reads them in the spreadsheet, for a few records
// whose bytes the generator fixes.
TEST_F(ExportTest, NumbersGetTheirDecimalPointAndTextLosesItsTrailingBlanks) {
  const Outcome items = export_file(file("INVEN.DAT"), scratch_);
  EXPECT_NE(items.output.find("\r\n0010,0001,00000101,00001050,0048,"), std::string::npos);
  EXPECT_NE(items.output.find(",3.29,6.99,Copy Paper Ream,"), std::string::npos) << items.output;
  EXPECT_NE(items.output.find(",1250.00,2495.00,Oak Rocker,"), std::string::npos) << items.output;

  const Outcome parameters = export_file(file("POSPAR.DAT"), scratch_);
  EXPECT_NE(parameters.output.find("\r\n1,0.06500,1,COM1,,"), std::string::npos) << parameters.output;

  std::string staff = contents(file("STAFF.DAT"));
  staff.replace(30, 18, "-00000500+00000000");
  put(file("STAFF.DAT"), staff);
  const Outcome amounts = export_file(file("STAFF.DAT"), scratch_);
  EXPECT_NE(amounts.output.find("\r\n101,Margaret,Holloway,-500,0,"), std::string::npos) << amounts.output;
}

TEST_F(ExportTest, DamagedRecordsAreNamedAndSkipped) {
  struct Case {
    const char* file;
    long offset;  // where the bytes go; -1 appends them
    std::string bytes;
    std::string report;
    std::size_t rows_left;
  };
  const Case cases[] = {
      {"VEND.DAT", 102 * 2 + 101, "X",
       "VEND.DAT record 3 skipped: slot marker \".X\" is neither CR LF nor CR NUL", 11},
      {"VEND.DAT", 102 * 4 + 84, "555-",
       "VEND.DAT record 5 skipped: telephone (bytes 84-93) \"555-550129\" is not all digits", 11},
      {"VEND.DAT", -1, "00000999", "VEND.DAT record 14 skipped: cut short: the last slot has 8 of 102 bytes",
       12},
      {"INVEN.DAT", 121 + 40, "?",
       "INVEN.DAT record 2 skipped: unit cost (bytes 37-43) \"000?150\" is not all digits", 42},
      {"STAFF.DAT", -1, "108Anna",
       "STAFF.DAT record 7 skipped: cut short: the last record has 7 of 140 bytes", 6},
      {"ANALS.DAT", 79, "XX", "ANALS.DAT record 1 skipped: 81 characters, longer than 80", 2},
      {"POSPAR.DAT", 82 * 6, "8", "POSPAR.DAT record 7 skipped: type \"8\" is not a parameter record type",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    SetUp();  // a fresh shop each time
    std::string bytes = contents(file(c.file));
    if (c.offset < 0)
      bytes += c.bytes;
    else
      bytes.replace(static_cast<std::size_t>(c.offset), c.bytes.size(), c.bytes);
    put(file(c.file), bytes);

    const Outcome exported = export_file(file(c.file), scratch_);
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.errors, "zkexport: " + c.report + "\n");
    EXPECT_EQ(read_by_python(exported.output, scratch_).size(), c.rows_left + 1) << exported.output;
    EXPECT_EQ(contents(file(c.file)), bytes);
  }
}

TEST_F(ExportTest, WhatCannotBeExportedAtAll) {
  fs::create_directory(file("dir"));
  ASSERT_EQ(mkfifo(file("dir/STAFF.DAT").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {file("VENKEY.DAT").string(), "not a file it exports; the name must be one of VEND.DAT, INVEN.DAT"},
      {(shop_.path() / "missing" / "ANALS.DAT").string(), "cannot read"},
      {file("dir/STAFF.DAT").string(), "not a plain file"},  // a pipe is not waited on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome exported = export_file(c.path, scratch_);
    EXPECT_EQ(exported.status, 2);
    EXPECT_EQ(exported.output, "");
    EXPECT_NE(exported.errors.find(c.message), std::string::npos) << exported.errors;
  }
  const Outcome full_disk = run(
      "(" + std::string(ZK_BIN_DIR) + "/zkexport " + file("VEND.DAT").string() + " >/dev/full)", scratch_);
  EXPECT_EQ(full_disk.status, 2);
  EXPECT_EQ(full_disk.errors, "zkexport: cannot write the CSV: No space left on device\n");
  EXPECT_EQ(run(std::string(ZK_BIN_DIR) + "/zkexport", scratch_).status, 2);
  const Outcome help = run(std::string(ZK_BIN_DIR) + "/zkexport --help", scratch_);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: zkexport FILE")) << help.output;

  const Outcome lower_case = export_file(file("VEND.DAT").parent_path() / "vend.dat", scratch_);
  EXPECT_NE(lower_case.errors.find("cannot read"), std::string::npos)
      << "the name is known in lower case too";
}

}  // namespace
}  // namespace e2e
