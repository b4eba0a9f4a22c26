#include "update/staff_update.h"

namespace update {
namespace {

// Not built yet: the letter shows nothing and the menu comes back.
class StaffUpdate final : public UpdateFunction {
 public:
  void run() override {}
};

}  // namespace

std::unique_ptr<UpdateFunction> make_staff_update(WorkingValues&) { return std::make_unique<StaffUpdate>(); }

}  // namespace update
