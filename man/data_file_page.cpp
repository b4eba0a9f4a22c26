// Writes the manual page of the data files from its text, filling in what
// the code defines once: each file's organisation, record length and fields
// from the record-layout table, and the file statuses.
//
//   zk_data_file_page TEMPLATE OUTPUT
//
// A line ".\" @fields NAME@" of the template becomes the table of the file
// NAME; a line ".\" @statuses@" becomes the list of statuses.

#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "framing.h"
#include "record_layout.h"
#include "status.h"

namespace {

namespace layout = update::layout;
using update::Content;
using update::FieldLayout;
using update::Organisation;
using update::RecordLayout;

// What each status means to the operator or the administrator.
struct StatusMeaning {
  update::Status status;
  std::string_view meaning;
};

constexpr StatusMeaning kStatusMeanings[] = {
    {update::status::ok, "Success."},
    {update::status::end_of_file, "End of file: no record after the last one read."},
    {update::status::no_record,
     "No such record: the relative record number is 0, lies past the end of the file, or names an empty "
     "slot."},
    {update::status::io_error,
     "The file could not be read or written, is damaged (a slot marker that is neither CR LF nor CR NUL, a "
     "line far longer than any record), or is not a plain file (a directory, a pipe, a device; for writing, "
     "a link)."},
    {update::status::no_space, "The disk is full, or the file would pass the file size limit."},
    {update::status::not_found, "The file does not exist."},
    {update::status::no_permission, "The file may not be read or written by this user."},
    {update::status::already_open, "The file is open already."},
    {update::status::not_open, "The file is not open."},
    {update::status::rewrite_without_read,
     "A rewrite without a successful read of that record just before it; nothing is written."},
    {update::status::line_ending_in_record,
     "A record of a line sequential file holding CR or LF, which would split it into two lines; nothing "
     "is written."},
    {update::status::read_not_allowed,
     "A read that the file's open mode does not allow, for instance because "
     "the open failed."},
    {update::status::write_not_allowed, "A write that the file's open mode does not allow."},
    {update::status::rewrite_not_allowed, "A rewrite that the file's open mode does not allow."},
    {update::status::wrong_organisation, "An operation that the file's organisation does not have."},
    {update::status::in_use,
     "Another run of the program is writing the file afresh, or has kept the record locked for longer than a "
     "rewrite takes. Nothing was written."},
    {update::status::changed_since_read,
     "Another run or program changed the record, or the parameter file, since this run read it. Nothing was "
     "written: the operator is told to look the record up again."},
};

std::string_view organisation_name(Organisation organisation) {
  switch (organisation) {
    case Organisation::relative:
      return "Relative";
    case Organisation::record_sequential:
      return "Record sequential";
    case Organisation::line_sequential:
      return "Line sequential";
  }
  return "";
}

std::string_view content_name(Content content) {
  switch (content) {
    case Content::text:
      return "text";
    case Content::digits:
      return "digits";
    case Content::digits_or_blanks:
      return "digits or blanks";
    case Content::cents:
      return "cents";
    case Content::fraction:
      return "rate";
    case Content::signed_amount:
      return "signed";
  }
  return "";
}

// A hyphen in roff text is a hyphen; these are minus signs and ranges that
// must copy as typed.
std::string roff(std::string_view text) {
  std::string escaped;
  for (const char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

// A table is kept on one page, so that no page break splits it at any
// terminal width; the room asked for covers the lines tbl adds around it.
void field_table(std::ostream& out, std::span<const FieldLayout> fields) {
  out << ".ne " << fields.size() + 5 << "\n.TS\nl r r l .\nField\tOffset\tWidth\tHolds\n_\n";
  for (const FieldLayout& field : fields)
    out << roff(field.name) << '\t' << field.offset << '\t' << field.width << '\t'
        << content_name(field.content) << '\n';
  out << ".TE\n";
}

void file_fields(std::ostream& out, const RecordLayout& file) {
  out << organisation_name(file.organisation) << ", records of " << file.length << " bytes";
  if (file.organisation == Organisation::relative) out << " in slots of " << file.length + 2;
  out << ".\n";
  if (&file != &layout::kParameters) return field_table(out, file.fields);
  // Consecutive types that share one layout share one table.
  const auto& types = layout::kParameterRecords;
  for (std::size_t first = 0; first < std::size(types);) {
    std::size_t last = first;
    while (last + 1 < std::size(types) && types[last + 1].fields.data() == types[first].fields.data()) ++last;
    out << ".PP\n" << (last > first ? "Types " : "Type ") << types[first].type;
    if (last > first) out << " to " << types[last].type;
    out << ", the first " << types[first].kept << " bytes:\n";
    field_table(out, types[first].fields);
    first = last + 1;
  }
}

// Text broken into lines of at most 72 characters, as a page's source
// should be.
std::string wrapped(std::string_view text) {
  std::string lines;
  std::size_t line_length = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    if (line_length > 0 && line_length + 1 + word.size() > 72) {
      lines += '\n';
      line_length = 0;
    } else if (line_length > 0) {
      lines += ' ';
      ++line_length;
    }
    lines += word;
    line_length += word.size();
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
  }
  return lines;
}

void statuses(std::ostream& out) {
  for (const StatusMeaning& status : kStatusMeanings)
    out << ".TP\n.B " << status.status.text() << '\n' << wrapped(status.meaning) << '\n';
}

// False when the line names no file of the table.
bool expand(std::ostream& out, std::string_view line) {
  constexpr std::string_view kFields = ".\\\" @fields ";
  if (line == ".\\\" @statuses@") {
    statuses(out);
    return true;
  }
  if (!line.starts_with(kFields) || !line.ends_with('@')) {
    out << line << '\n';
    return true;
  }
  const std::string_view name = line.substr(kFields.size(), line.size() - kFields.size() - 1);
  for (const RecordLayout* file : update::disk::kDataFiles) {
    if (file->file != name) continue;
    file_fields(out, *file);
    return true;
  }
  std::cerr << "zk_data_file_page: no record layout of " << name << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zk_data_file_page TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ofstream out(argv[2]);
  std::string line;
  while (std::getline(in, line))
    if (!expand(out, line)) return 1;
  out.close();
  if (!in.eof() || !out) {
    std::cerr << "zk_data_file_page: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
