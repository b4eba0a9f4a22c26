#include "platform/backend.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bios.h"
#include "platform/video_memory.h"

namespace platform {
namespace {

Backend* current = nullptr;

// Until a program installs its back end, the machine runs without a display.
class NullBackend : public Backend {
 public:
  void present() override {}
  int read_key_byte() override { return 13; }
  bool key_waiting() override { return false; }
  void screen_cleared() override {}
  void ring_bell() override {}
  int run_program(const std::string&) override { return ENOENT; }
  void write_error(std::string_view) override {}
  Date today() override { return {2000, 1, 1}; }
  bool monochrome() const override { return false; }
  [[noreturn]] void exit_program(int status) override { std::exit(status); }
};

}  // namespace

Backend& backend() {
  static NullBackend null_backend;
  return current ? *current : null_backend;
}

void install_backend(Backend& b) {
  current = &b;
  bios_set_mode(b.monochrome() ? kMonoMode : kColorTextMode);
}

void exit_program(int status) {
  backend().exit_program(status);
  std::abort();  // not reached: the compiler does not trust [[noreturn]] on a virtual call
}

std::string start_failure_text(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "No such file or directory";
    case ENOMEM:
      return "Not enough memory";
    default:
      return std::strerror(error_number);
  }
}

}  // namespace platform
