// One environment variable changed for the life of the object and put back
// afterwards: its old value again, or unset if it was unset.
//
//   tovra::test::ScopedEnv tz("TZ", "UTC");   // set now
//   tovra::test::ScopedEnv path("PATH");      // only remembered; Set or Unset later
//
// The environment is the process's: programs started meanwhile inherit the
// change, and threads must not read it while it changes.
#pragma once

#include <optional>
#include <string>

namespace tovra::test {

class ScopedEnv {
 public:
  explicit ScopedEnv(std::string name);
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& value);
  void Unset();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tovra::test
