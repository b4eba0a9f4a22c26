// The export of a data file's records as CSV (RFC 4180) for a spreadsheet.
// Text loses its trailing blanks and goes from code page 437 to UTF-8; a text
// that a spreadsheet would take for a formula gets a leading apostrophe; money
// and the tax rate get their decimal point; empty slots are skipped; damaged
// records are named and skipped. The file is read front to back once, so a
// file of any size is exported in the same memory.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "record_layout.h"
#include "tools/record_reader.h"

namespace shop_tools {

// The files that can be exported, in the order of the shop's files.
std::span<const update::RecordLayout* const> exportable_files();

// The layout of the exportable file of this name, upper or lower case alike;
// nullptr for another name.
const update::RecordLayout* exportable_named(std::string_view name);

// Code page 437 text as a cell: in UTF-8, without its trailing blanks, and
// behind an apostrophe where a spreadsheet would take it for a formula.
std::string text_cell(std::string_view cp437);
// A row of cells, each quoted where it needs it, ended by CR LF.
std::string csv_row(const std::vector<std::string>& values);

// A column's heading as a shop owner reads it.
std::string heading_of(std::string_view field_name);

enum class ExportOutcome { all_written, damaged_skipped, not_read };

// Writes the file at `path`, read as a file of `layout`, to `csv`: a row of
// headings, then a row per sound record. Damaged records and a file that
// cannot be read are told on `errors`, as zkexport tells them.
ExportOutcome export_csv(const std::string& path, const update::RecordLayout& layout, std::ostream& csv,
                         std::ostream& errors);

// The two halves of export_csv, for a caller that makes the CSV file only
// once the data file is open.
bool open_for_export(RecordReader& reader, const std::string& path, std::ostream& errors);
ExportOutcome export_records(RecordReader& reader, std::ostream& csv, std::ostream& errors);

}  // namespace shop_tools
