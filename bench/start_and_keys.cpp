// What each program costs a user apart from the bytes it sends: the time
// from its start to its first complete frame, next to starting /bin/true in
// the same run; the CPU time per keystroke while a form takes typing; and
// the peak memory. Each program runs in a pseudo-terminal of 80 x 25 in a
// demo shop made by zkshop beside it.
//
//   start_and_keys [runs]
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/bench_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int master = -1;
};

Child start(const fs::path& program, const fs::path& directory) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  Child child;
  child.pid = ::forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// Reads the program's output until `marker` has come; the frame holding it
// is then complete (each frame is one write).
bool read_until(int master, std::string_view marker, std::string& output) {
  char buffer[8192];
  while (output.find(marker) == std::string::npos) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) return false;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Reads whatever output is waiting, without waiting for more.
void drain(int master) {
  char buffer[65536];
  pollfd ready{master, POLLIN, 0};
  while (::poll(&ready, 1, 0) > 0 && ::read(master, buffer, sizeof buffer) > 0) {
  }
}

void send(int master, std::string_view keys) {
  if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::exit(1);
}

struct Ending {
  double cpu_ms;
  long peak_kib;
};

Ending finish(Child& child) {
  int status = 0;
  rusage usage{};
  ::kill(child.pid, SIGTERM);
  ::wait4(child.pid, &status, 0, &usage);
  ::close(child.master);
  const double cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return {cpu_ms, usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double start_true_ms() {
  const auto begin = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/true", "true", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

struct Program {
  const char* name;
  std::string_view first_frame_marker;
  std::string keys_to_a_form;  // from the first frame to a form taking typing
  std::string_view form_marker;
  std::string typing;  // one round of keystrokes in that form
};

void measure(const Program& program, const fs::path& bin, const fs::path& shop, int runs) {
  std::vector<double> start_ms, true_ms;
  long peak_kib = 0;
  for (int run = 0; run < runs; ++run) {
    const auto begin = Clock::now();
    Child child = start(bin / program.name, shop);
    std::string output;
    if (!read_until(child.master, program.first_frame_marker, output)) std::exit(1);
    start_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    peak_kib = std::max(peak_kib, finish(child).peak_kib);
    true_ms.push_back(start_true_ms());
  }

  // CPU per keystroke: the same run with and without a thousand keystrokes.
  constexpr int kRounds = 300;
  auto cpu_with_typing = [&](bool type) {
    Child child = start(bin / program.name, shop);
    std::string output;
    if (!read_until(child.master, program.first_frame_marker, output)) std::exit(1);
    send(child.master, program.keys_to_a_form);
    if (!read_until(child.master, program.form_marker, output)) std::exit(1);
    if (type) {
      for (int round = 0; round < kRounds; ++round) {
        send(child.master, program.typing);
        ::usleep(2000);  // let the program draw, as between a person's keys
        drain(child.master);
      }
    }
    const Ending ending = finish(child);
    peak_kib = std::max(peak_kib, ending.peak_kib);
    return ending.cpu_ms;
  };
  const double idle_cpu = cpu_with_typing(false);
  const double typing_cpu = cpu_with_typing(true);
  const double keystrokes = static_cast<double>(kRounds * program.typing.size());

  std::printf(
      "%-7s first frame %6.2f ms (median of %d), /bin/true %5.2f ms, ratio %5.1f; "
      "%6.1f us CPU a keystroke; peak memory %ld KiB\n",
      program.name, median(start_ms), runs, median(true_ms), median(start_ms) / median(true_ms),
      (typing_cpu - idle_cpu) * 1e3 / keystrokes, peak_kib);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const bench::BenchDirectory shop;
  bench::make_demo_shop(shop.path());

  // zkmenu: the menu; its "form" is the menu itself, where keys outside it
  // are read and dropped. zkupd: the vendor form, typing into the name.
  const Program programs[] = {
      {"zkmenu", "\xE2\x94\x98", "", "\xE2\x94\x98", "xyz"},
      {"zkupd", "UPDATE MENU", "V\r\t00001050\r", "VENDOR RECORD UPDATE SCREEN",
       "\tAcme Paper Supply X \x1b[Z"},
  };
  for (const Program& program : programs) measure(program, bin, shop.path(), runs);
  return 0;
}
