// Changing the current year's beginning value (ANALS.DAT).
#pragma once

#include <memory>

#include "update/working_values.h"

namespace update {

std::unique_ptr<UpdateFunction> make_analysis_update(WorkingValues& values);

}  // namespace update
