// Changing a staff member's names (STAFF.DAT).
#pragma once

#include <memory>

#include "update/working_values.h"

namespace update {

std::unique_ptr<UpdateFunction> make_staff_update(WorkingValues& values);

}  // namespace update
