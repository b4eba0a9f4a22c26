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
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/demo_shop.h"
#include "e2e/support/pty_terminal.h"
#include "platform/cp437.h"
#include "record_layout.h"
#include "tools/csv_export.h"
#include "tools/record_reader.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace layout = update::layout;
using update::Content;
using update::FieldLayout;
using update::RecordLayout;

// Reads the whole file as raw bytes, so CR LF and NUL stay as they are; a file that cannot be
// opened gives an empty string.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates first, so the file holds exactly `bytes` afterwards, even when the new content is
// shorter than the old.
void put(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs `command` in the shell with its standard output and error kept apart.
struct Outcome {
  // The exit code of the shell command, or -1 when it did not exit normally (for example, ended by
  // a signal).
  int status;
  std::string output;
  std::string errors;
};

// Both streams go to fixed files in `scratch`, overwritten on every call, so each outcome is read
// back at once, before the next run.
Outcome run(const std::string& command, const TempDir& scratch) {
  const fs::path output = scratch.path() / "output";
  const fs::path errors = scratch.path() / "errors";
  // std::system returns a wait status, which WIFEXITED and WEXITSTATUS turn into the command's
  // exit code.
  const int status = std::system((command + " >" + output.string() + " 2>" + errors.string()).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(output), contents(errors)};
}

Outcome export_file(const fs::path& file, const TempDir& scratch) {
  // The path is put in single quotes so that a shop path with spaces reaches zkexport as one
  // argument.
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
  // Python prints one line per CSV row, each cell as the hex of its UTF-8 bytes joined by commas;
  // an empty cell is an empty hex string.
  const Outcome python_run =
      run(python + " " + (scratch.path() / "read.py").string() + " " + (scratch.path() / "read.csv").string(),
          scratch);
  // Only an expectation: a failing Python run still returns the rows parsed from whatever it
  // printed, usually none.
  EXPECT_EQ(python_run.status, 0) << python_run.errors;
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  const std::string& lines = python_run.output;
  while (start < lines.size()) {
    // Python's print ends every line with a newline, so `end` is always found for the output it
    // gives.
    const std::size_t end = lines.find('\n', start);
    const std::string line = lines.substr(start, end - start);
    std::vector<std::string>& row = rows.emplace_back();
    // Splits the line at commas; for example "4142,,43" becomes the cells "AB", "" and "C", so an
    // empty field survives as an empty cell.
    std::size_t cell_start = 0;
    for (;;) {
      const std::size_t comma = line.find(',', cell_start);
      const std::string hex = line.substr(cell_start, comma - cell_start);
      std::string& cell = row.emplace_back();
      // Each pair of hex digits is one byte; "c3a9" gives the two UTF-8 bytes of é.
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
  // Decodes well-formed UTF-8 by its lead byte; continuation bytes are not checked.
  std::u32string decoded;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Lead below 0x80 is one byte, below 0xE0 two, below 0xF0 three, otherwise four.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | (0xA9 & 0x3F) gives 0xE9, é.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    decoded += point;
    i += static_cast<std::size_t>(length);
  }
  return decoded;
}

std::string zero_filled(const std::string& digits, std::size_t width) {
  // Pads on the left only; digits longer than `width` come back unchanged. For example "329" in
  // width 7 is "0000329".
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

// The bytes a field held on disk, from its value in the CSV.
std::string field_bytes_from(const FieldLayout& field, const std::string& value) {
  // Undoes the export for each kind of content, so the test can compare with the record's own
  // bytes.
  switch (field.content) {
    case Content::text:
    case Content::digits_or_blanks: {
      std::string bytes;
      for (const char32_t point : code_points(value))
        bytes += static_cast<char>(platform::unicode_to_cp437(point));
      // Text is converted back to code page 437 one code point at a time, then the trailing blanks
      // the export dropped are put back up to the field's width.
      return bytes + std::string(field.width - std::min(field.width, bytes.size()), ' ');
    }
    case Content::digits:
      return value;
    case Content::cents:
    case Content::fraction: {
      const std::size_t point = value.find('.');
      const std::string whole = value.substr(0, point);
      // The point is removed and a whole part of "0" dropped: "3.29" in width 7 gives "0000329",
      // and "0.06500" gives "06500", then padded.
      return zero_filled((whole == "0" ? "" : whole) + value.substr(point + 1), field.width);
    }
    case Content::signed_amount:
      // The sign takes one byte of the width: "-500" in width 9 gives "-00000500", and "0" gives
      // "+00000000".
      return value.starts_with('-') ? "-" + zero_filled(value.substr(1), field.width - 1)
                                    : "+" + zero_filled(value, field.width - 1);
  }
  return {};
}

std::span<const FieldLayout> fields_of(const RecordLayout& file, std::string_view record) {
  // The parameter file has one layout per record type, chosen by the record's first byte; every
  // other file has one layout. An unknown type gives no fields.
  if (file.file != layout::kParameters.file) return file.fields;
  for (const layout::ParameterRecordLayout& type : layout::kParameterRecords)
    if (type.type == record[0]) return type.fields;
  return {};
}

std::vector<shop_tools::Record> records_of(const fs::path& path, const RecordLayout& layout) {
  shop_tools::RecordReader reader(layout);
  EXPECT_TRUE(reader.open(path.string()));
  std::vector<shop_tools::Record> records;
  while (const shop_tools::Record* record = reader.next()) records.push_back(*record);
  return records;
}

std::size_t column_of(const std::vector<std::string>& header, std::string_view name) {
  // A name not in the header gives header.size(), which the caller's ASSERT_LT reports.
  return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// The export run in this process, as zkexport runs it.
Outcome export_in_process(const fs::path& file, const RecordLayout& layout) {
  std::ostringstream csv;
  std::ostringstream errors;
  // Runs the same export as zkexport, but into string streams; the outcome's value is compared
  // with zkexport's exit statuses 0, 1 and 2.
  const shop_tools::ExportOutcome outcome = shop_tools::export_csv(file.string(), layout, csv, errors);
  return {static_cast<int>(outcome), csv.str(), errors.str()};
}

Outcome export_in_process(const fs::path& file) {
  // The layout comes from the file's own name, so this overload is used only with the names of the
  // shop's data files.
  return export_in_process(file, *shop_tools::exportable_named(file.filename().string()));
}

// Each test gets a fresh demo shop and scratch folder, so files damaged in one test do not reach
// another.
class ExportTest : public ::testing::Test {
 protected:
  fs::path file(std::string_view name) const { return shop_.path(std::string(name)); }

  DemoShop shop_;
  TempDir scratch_;
};

// A vendor's name with a quote, a comma and a letter of code page 437 (0x82
// is e acute), to be quoted and converted on the way out.
const std::string kAwkwardName = "Caf\x82 \"Le Coin\", Ltd";

TEST_F(ExportTest, EveryFieldOfEveryRecordComesBackFromTheCsv) {
  std::string vendors = contents(file("VEND.DAT"));
  // Vendor slots are 102 bytes and the name starts 8 bytes in, so 102 + 8 is the name of the
  // second vendor.
  vendors.replace(102 + 8, kAwkwardName.size(), kAwkwardName);  // the name of the second vendor
  put(file("VEND.DAT"), vendors);

  for (const RecordLayout* data_file :
       {&layout::kVendor, &layout::kItem, &layout::kStaff, &layout::kAnalysis, &layout::kParameters}) {
    SCOPED_TRACE(data_file->file);
    const std::string bytes = contents(file(data_file->file));
    const Outcome exported = export_in_process(file(data_file->file));
    ASSERT_EQ(exported.status, 0) << exported.errors;
    EXPECT_EQ(exported.errors, "");
    EXPECT_EQ(contents(file(data_file->file)), bytes) << "the data file is left as it was";

    std::size_t lines = 0;
    // Every newline must follow a CR, so each CSV line ends in CR LF.
    for (std::size_t at = exported.output.find('\n'); at != std::string::npos;
         at = exported.output.find('\n', at + 1)) {
      ++lines;
      EXPECT_EQ(exported.output[at - 1], '\r') << "line " << lines << " ends in CR LF";
    }

    const auto rows = read_by_python(exported.output, scratch_);
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string>& header = rows.front();
    const std::vector<shop_tools::Record> records = records_of(file(data_file->file), *data_file);
    // Row 0 is the header; each remaining row is one record, in the order the reader gives them.
    ASSERT_EQ(rows.size(), records.size() + 1) << "a header and one row per record, empty slots left out";
    for (std::size_t r = 0; r < records.size(); ++r) {
      const std::string& record = records[r].bytes;
      const std::vector<std::string>& row = rows[r + 1];
      ASSERT_EQ(row.size(), header.size()) << "row " << r + 1;
      const std::span<const FieldLayout> fields = fields_of(*data_file, record);
      std::size_t filled = 0;
      for (const FieldLayout& field : fields) {
        // Each field is found by its heading, so the check holds whatever order the columns are
        // in.
        const std::size_t column = column_of(header, shop_tools::heading_of(field.name));
        ASSERT_LT(column, header.size()) << field.name;
        EXPECT_EQ(field_bytes_from(field, row[column]), update::field_bytes(record, field))
            << "record " << records[r].number << ", " << field.name << ": " << row[column];
      }
      // Counts non-empty cells: in the parameter file, the columns of other record types stay
      // empty. A blank field also counts as empty, so this is only an upper bound.
      for (const std::string& value : row) filled += value.empty() ? 0 : 1;
      EXPECT_LE(filled, fields.size()) << "no value in another record type's column";
    }
  }

  const auto vendor_rows = read_by_python(export_in_process(file("VEND.DAT")).output, scratch_);
  // Row 2 is the second vendor, column 1 its name; the byte 0x82 comes out as é and the quotes and
  // comma come back intact.
  EXPECT_EQ(vendor_rows[2][1], "Café \"Le Coin\", Ltd");
}

// The values as a person reads them in the spreadsheet, for a few records
// whose bytes the generator fixes.
TEST_F(ExportTest, NumbersGetTheirDecimalPointAndTextLosesItsTrailingBlanks) {
  const Outcome items = export_in_process(file("INVEN.DAT"));
  // Digit codes keep their leading zeros; the leading CR LF ties the match to the start of a row.
  EXPECT_NE(items.output.find("\r\n0010,0001,00000101,00001050,0048,"), std::string::npos);
  EXPECT_NE(items.output.find(",3.29,6.99,Copy Paper Ream,"), std::string::npos) << items.output;
  EXPECT_NE(items.output.find(",1250.00,2495.00,Oak Rocker,"), std::string::npos) << items.output;

  const Outcome parameters = export_in_process(file("POSPAR.DAT"));
  // A parameter record of type 1: its rate keeps five decimals, and a blank field is an empty
  // cell.
  EXPECT_NE(parameters.output.find("\r\n1,0.06500,1,COM1,,"), std::string::npos) << parameters.output;

  std::string staff = contents(file("STAFF.DAT"));
  // Overwrites bytes 30 to 47 of the first staff record with two signed amounts; they come out as
  // -500 and 0, without padding zeros or a plus sign.
  staff.replace(30, 18, "-00000500+00000000");
  put(file("STAFF.DAT"), staff);
  const Outcome amounts = export_in_process(file("STAFF.DAT"));
  EXPECT_NE(amounts.output.find("\r\n101,Margaret,Holloway,-500,0,"), std::string::npos) << amounts.output;
}

TEST_F(ExportTest, HeadingsSayWhatEachColumnIs) {
  const std::string items = export_in_process(file("INVEN.DAT")).output;
  // The header ends in CR LF like every row, and a heading that holds a comma is quoted.
  EXPECT_EQ(
      items.substr(0, items.find('\n') + 1),
      "category,group,element,vendor code,stock limit,on hand,min limit,below minimum (1 = yes),unit cost,"
      "retail price,description,sold to date,sold this year,unit of measure,\"unused, byte 76\","
      "consignment (Y or N),\"unused, bytes 78-118\"\r\n");
  const std::string parameters = export_in_process(file("POSPAR.DAT")).output;
  // One header covers the fields of every parameter record type.
  EXPECT_EQ(
      parameters.substr(0, parameters.find('\n') + 1),
      "record type,sales tax rate,receipt copies,cash drawer port,\"unused, bytes 11-32\",\"unused, bytes "
      "1-8\","
      "\"unused, bytes 9-16\",quarter begins (YYMMDD),quarter ends (YYMMDD),company name,company address,"
      "\"unused, byte 79\",company city,company telephone,\"unused, bytes 55-79\"\r\n");
}

TEST_F(ExportTest, DamagedRecordsAreNamedAndSkipped) {
  struct Case {
    const char* file;
    long offset;  // where the bytes go; -1 appends them
    std::string bytes;
    std::string report;
    std::size_t rows_left;
  };
  // `rows_left` is the number of data rows still exported, checked against Python's rows plus the
  // header.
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
    const DemoShop shop;  // a fresh shop each time
    const fs::path damaged = shop.path(c.file);
    std::string bytes = contents(damaged);
    // Appending makes a cut-short last slot; otherwise the bytes overwrite the file in place and
    // its size stays the same.
    if (c.offset < 0)
      bytes += c.bytes;
    else
      bytes.replace(static_cast<std::size_t>(c.offset), c.bytes.size(), c.bytes);
    put(damaged, bytes);

    const Outcome exported = export_in_process(damaged);
    // Status 1 means some records were skipped: each one is named on standard error, the rest
    // exported, the data file untouched.
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.errors, "zkexport: " + c.report + "\n");
    EXPECT_EQ(read_by_python(exported.output, scratch_).size(), c.rows_left + 1) << exported.output;
    EXPECT_EQ(contents(damaged), bytes);
  }
}

// A spreadsheet takes a cell that begins with = + - @ for a formula; such a
// text goes out behind an apostrophe, while numbers stay numbers.
TEST_F(ExportTest, TextThatLooksLikeAFormulaGoesOutAsText) {
  struct Case {
    const char* file;
    std::size_t offset;
    std::string bytes;
    std::string row_part;
  };
  // Offset 8 in VEND.DAT is the first vendor's name, offset 3 in STAFF.DAT a first name, and
  // offset 30 a signed amount, which keeps its minus as a number.
  const Case cases[] = {
      {"VEND.DAT", 8, "=HYPERLINK(\"x\")    ", "\r\n00001050,\"'=HYPERLINK(\"\"x\"\")\",1200 Industrial"},
      {"VEND.DAT", 8, "@SUM(A1:A9)         ", "\r\n00001050,'@SUM(A1:A9),1200 Industrial"},
      {"VEND.DAT", 8, "+1+cmd|' /C calc'!A0", "\r\n00001050,'+1+cmd|' /C calc'!A0,1200 Industrial"},
      {"VEND.DAT", 8, "Smith=Jones & Sons  ", "\r\n00001050,Smith=Jones & Sons,1200 Industrial"},
      {"STAFF.DAT", 3, "-Ann        ", "\r\n101,'-Ann,Holloway,1019144,"},
      {"STAFF.DAT", 30, "-00000500", "\r\n101,Margaret,Holloway,-500,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const DemoShop shop;
    std::string bytes = shop.contents(c.file);
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    shop.put(c.file, bytes);
    const Outcome exported = export_in_process(shop.path(c.file));
    EXPECT_EQ(exported.status, 0) << exported.errors;
    // A quote in the text is doubled and the field quoted, after the apostrophe is added.
    EXPECT_NE(exported.output.find(c.row_part), std::string::npos) << exported.output;
  }
}

TEST_F(ExportTest, PastTwentyDamagedRecordsOnlyTheirCountIsTold) {
  std::string vendors = contents(file("VEND.DAT"));
  // The earlier test shows appended bytes becoming record 14, so these 25 slots are records 14 to
  // 38: 14 to 33 are the twenty named, and 34 to 38 the five only counted.
  for (int slot = 0; slot < 25; ++slot) vendors += std::string(102, 'X');
  put(file("VEND.DAT"), vendors);
  const Outcome exported = export_in_process(file("VEND.DAT"));
  EXPECT_EQ(exported.status, 1);
  EXPECT_NE(exported.errors.find("zkexport: VEND.DAT record 33 skipped: slot marker \"XX\""),
            std::string::npos);
  EXPECT_EQ(exported.errors.find("VEND.DAT record 34"), std::string::npos) << exported.errors;
  EXPECT_TRUE(exported.errors.ends_with("zkexport: VEND.DAT: 5 more damaged records skipped\n"))
      << exported.errors;
}

TEST_F(ExportTest, WhatCannotBeExportedAtAll) {
  fs::create_directory(file("dir"));
  // A FIFO named like a data file, to check that the export refuses it rather than blocking on an
  // open.
  ASSERT_EQ(mkfifo(file("dir/STAFF.DAT").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    const RecordLayout& layout;
    std::string message;
  };
  const Case cases[] = {
      {shop_.path() / "missing" / "ANALS.DAT", layout::kAnalysis, "cannot read"},
      {file("dir/STAFF.DAT"), layout::kStaff, "not a plain file"},  // a pipe is not waited on
  };
  // Status 2 means nothing was exported: no CSV at all, and a message on standard error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome exported = export_in_process(c.path, c.layout);
    EXPECT_EQ(exported.status, 2);
    EXPECT_EQ(exported.output, "");
    EXPECT_NE(exported.errors.find(c.message), std::string::npos) << exported.errors;
  }
  EXPECT_EQ(shop_tools::exportable_named("vend.dat"), &layout::kVendor)
      << "the name is known in lower case too";

  // VENKEY.DAT is in the shop but not among the files zkexport knows, so it is refused by name.
  const Outcome not_exported = export_file(file("VENKEY.DAT"), scratch_);
  EXPECT_EQ(not_exported.status, 2);
  EXPECT_EQ(not_exported.output, "");
  EXPECT_NE(not_exported.errors.find("not a file it exports; the name must be one of VEND.DAT, INVEN.DAT"),
            std::string::npos)
      << not_exported.errors;
  // The parentheses make /dev/full the command's output; without them, the redirection to the
  // output file that `run` adds would win. Writing there fails with ENOSPC.
  const Outcome full_disk = run(
      "(" + std::string(ZK_BIN_DIR) + "/zkexport " + file("VEND.DAT").string() + " >/dev/full)", scratch_);
  EXPECT_EQ(full_disk.status, 2);
  EXPECT_EQ(full_disk.errors, "zkexport: cannot write the CSV: No space left on device\n");
  // With no file named, zkexport ends with status 2.
  EXPECT_EQ(run(std::string(ZK_BIN_DIR) + "/zkexport", scratch_).status, 2);
  const Outcome help = run(std::string(ZK_BIN_DIR) + "/zkexport --help", scratch_);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: zkexport [--as NAME] FILE")) << help.output;
}

// The command line: a file by its own name or by the kind it is given, or
// the five files of the shop in the current directory into a folder.
TEST_F(ExportTest, OneFileUnderAnyNameOrAllFilesIntoAFolder) {
  const std::string zkexport = std::string(ZK_BIN_DIR) + "/zkexport";
  const std::string vendors_csv = export_in_process(file("VEND.DAT")).output;
  fs::copy_file(file("VEND.DAT"), file("VEND-copy.DAT"));
  // With --as, the layout comes from the given name, so a copy under another name exports the same
  // bytes.
  const Outcome as_vendors = run(zkexport + " --as VEND.DAT " + file("VEND-copy.DAT").string(), scratch_);
  EXPECT_EQ(as_vendors.status, 0) << as_vendors.errors;
  EXPECT_EQ(as_vendors.output, vendors_csv);

  // --all reads the five files from the current directory, which is why the command first changes
  // into the shop.
  const Outcome all = run("cd " + shop_.path().string() + " && " + zkexport + " --all csv", scratch_);
  EXPECT_EQ(all.status, 0) << all.errors;
  for (const char* name : {"VEND", "INVEN", "STAFF", "ANALS", "POSPAR"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(contents(file("csv") / (std::string(name) + ".csv")),
              export_in_process(file(std::string(name) + ".DAT")).output);
  }

  // A link in place of one CSV, and a data file missing: neither stops the others.
  fs::create_directory(file("again"));
  // The link points to a file that does not exist, so any write through it would create
  // elsewhere.csv.
  fs::create_symlink(file("elsewhere.csv"), file("again/VEND.csv"));
  fs::remove(file("ANALS.DAT"));
  const Outcome partly = run("cd " + shop_.path().string() + " && " + zkexport + " --all again", scratch_);
  // Status 2 reports the two failures, while the other files are still exported.
  EXPECT_EQ(partly.status, 2);
  EXPECT_NE(partly.errors.find("cannot write again/VEND.csv"), std::string::npos) << partly.errors;
  EXPECT_NE(partly.errors.find("cannot read ANALS.DAT"), std::string::npos) << partly.errors;
  EXPECT_FALSE(fs::exists(file("again/ANALS.csv"))) << "no CSV for a file that cannot be read";
  EXPECT_TRUE(fs::exists(file("again/POSPAR.csv")));
  EXPECT_FALSE(fs::exists(file("elsewhere.csv"))) << "never written through a symbolic link";
}

}  // namespace
}  // namespace e2e
