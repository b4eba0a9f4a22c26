// Changing the shop parameters and company details (POSPAR.DAT).
#pragma once

#include <memory>

#include "update/working_values.h"

namespace update {

std::unique_ptr<UpdateFunction> make_parameter_update(WorkingValues& values);

}  // namespace update
