// Programs that an end-to-end test runs beside itself: the station, started
// with a notify socket of the test's and waited for until it says READY=1,
// stopped with SIGTERM or killed with SIGKILL, or waited for when something
// else stops it; and a sender left to run while the test
// does something else. Their stdout and stderr go to a log file of the
// test's, shown when a test fails.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

class Program {
 public:
  Program() = default;
  ~Program();  // kills what still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // argv[0] is a path. false with the reason in *error.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& log,
             std::string* error);
  // Waits for the end: the exit code, or 128 + the signal.
  int Wait();
  // Whether it has ended, without waiting; then *code as Wait gives it.
  bool Ended(int* code);
  void Signal(int signal);
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class Station {
 public:
  Station() = default;
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // argv: the station program and its arguments; false with the reason in
  // *error when it does not start, ends before it is ready (a second
  // instance ends at once with 0), or does not get ready within 30 s.
  bool Start(const std::vector<std::string>& argv, const std::string& log, std::string* error);
  // SIGTERM: the exit code.
  int Stop();
  // SIGKILL: no shut-down at all.
  void Kill();
  void Signal(int signal) { program_.Signal(signal); }
  pid_t Pid() const { return program_.Pid(); }
  // Waits for the end: the exit code.
  int Wait() { return program_.Wait(); }
  // Whether the station sent a notice holding this text (such as
  // "STOPPING=1") since READY=1, waiting up to 10 s for it.
  bool Notified(const std::string& text);

 private:
  Program program_;
  int notify_ = -1;  // the notify socket, kept for the notices after READY=1
};

}  // namespace e2e
