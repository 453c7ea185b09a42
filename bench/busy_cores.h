// What the benches load a machine with and how they measure its load.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tovra::bench {

// A busy loop on `count` cores (a process each) while it lives; they die
// with the bench too.
class BusyCores {
 public:
  explicit BusyCores(long count) {
    for (long i = 0; i < count; ++i) {
      const pid_t p = fork();
      if (p == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (std::uint64_t x = 0;; ++x) asm volatile("" : "+r"(x));  // kept by the compiler
      }
      if (p > 0) pids_.push_back(p);
    }
  }
  ~BusyCores() {
    for (pid_t p : pids_) kill(p, SIGKILL);
    for (pid_t p : pids_) waitpid(p, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// The one-minute load average, the whole machine's.
inline double LoadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

// The tasks runnable at this moment, the whole machine's.
inline double RunnableTasks() {
  std::ifstream stat("/proc/stat");
  for (std::string line; std::getline(stat, line);) {
    if (line.starts_with("procs_running ")) return std::strtod(line.c_str() + 14, nullptr);
  }
  return 0;
}

}  // namespace tovra::bench
