// Changing an inventory item: found by its item number (Cat, Grp, Element)
// through the inventory key file, shown whole on the inventory form and
// rewritten in place with its below-minimum flag recomputed.
#pragma once

#include <memory>

#include "update/working_values.h"

namespace update {

std::unique_ptr<UpdateFunction> make_inventory_update(WorkingValues& values);

}  // namespace update
