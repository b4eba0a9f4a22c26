// Changing a vendor: found by its eight-digit vendor code through the
// vendor key file, its name, address, city, state, zip code and telephone
// changed on the vendor form and rewritten in place.
#pragma once

#include <memory>

#include "update/working_values.h"

namespace update {

std::unique_ptr<UpdateFunction> make_vendor_update(WorkingValues& values);

}  // namespace update
