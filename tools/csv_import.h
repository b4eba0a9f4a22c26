// The import of a CSV written as zkexport writes it (the same headings, in
// any order) into VEND.DAT, INVEN.DAT, STAFF.DAT or ANALS.DAT of the shop in
// the current directory. Every row is checked first; when any is wrong,
// nothing is written. Otherwise each file that changes is written whole and
// put in place through the data-file layer's save, which keeps the old file
// when another run changed it meanwhile.
//
// Vendors and items: a new record goes into the first empty slot or at the
// end; the key file is written afresh from the master file's records in key
// order, and then its control record. A reader that looks in between sees
// the new key file under the old range: the first keys of a sorted file, so
// a search may miss a key for that moment but never finds a wrong record. A
// run killed in between leaves the same; the next import writes both again.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "record_layout.h"

namespace shop_tools {

// The layout of the file of this name that can be imported into, upper or
// lower case alike; nullptr for another name.
const update::RecordLayout* importable_named(std::string_view name);

struct ImportOptions {
  bool update = false;   // a row whose key exists replaces the fields it gives
  bool dry_run = false;  // tells what would change and writes nothing
};

enum class ImportOutcome { written, nothing_to_write, rows_wrong, not_written };

// Imports the CSV `csv` into the file `into` of the shop in the current
// directory. What was added and changed goes to `report`, what is wrong to
// `errors`; `csv_name` names the CSV in the errors.
ImportOutcome import_csv(std::istream& csv, std::string_view csv_name, const update::RecordLayout& into,
                         const ImportOptions& options, std::ostream& report, std::ostream& errors);

}  // namespace shop_tools
