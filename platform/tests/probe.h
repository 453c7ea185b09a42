// The probe program (probe.cpp) that the process and event tests start, and
// what it records.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/text_files.h"

namespace tovra::test {

inline std::string ProbeProgram() { return BuiltFile("tovra-platform-probe"); }

// The arguments that "probe args OUT ..." recorded in OUT, each ended by a zero byte.
inline std::vector<std::string> RecordedArguments(const std::string& path) {
  std::vector<std::string> args;
  std::string one;
  for (char c : ReadText(path)) {
    if (c) one += c;
    else args.push_back(std::exchange(one, ""));
  }
  return args;
}

}  // namespace tovra::test
