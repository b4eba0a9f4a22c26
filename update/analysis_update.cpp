#include "update/analysis_update.h"

namespace update {
namespace {

// Not built yet: the letter shows nothing and the menu comes back.
class AnalysisUpdate final : public UpdateFunction {
 public:
  void run() override {}
};

}  // namespace

std::unique_ptr<UpdateFunction> make_analysis_update(WorkingValues&) { return std::make_unique<AnalysisUpdate>(); }

}  // namespace update
