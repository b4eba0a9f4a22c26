#include "update/parameter_update.h"

namespace update {
namespace {

// Until the parameter screens are built, the file is opened and closed again.
class ParameterUpdate final : public UpdateFunction {
 public:
  explicit ParameterUpdate(WorkingValues& values) : values_(values) {}
  void run() override {
    values_.files.pospar.open_input();
    values_.files.pospar.close();
  }

 private:
  WorkingValues& values_;
};

}  // namespace

std::unique_ptr<UpdateFunction> make_parameter_update(WorkingValues& values) {
  return std::make_unique<ParameterUpdate>(values);
}

}  // namespace update
