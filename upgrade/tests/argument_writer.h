// A stand-in for a setup or bridge program: a shell program that writes its
// own path and arguments, one a line, to a file, whole or not at all.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/text_files.h"

namespace upgradetest {

inline std::string ArgumentWriter(const std::string& out) {
  return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out + ".part' && mv '" + out + ".part' '" + out + "'\n";
}

// The lines such a program wrote to out; empty after 20 s without them.
inline std::vector<std::string> WrittenArguments(const std::string& out) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> lines;
  const std::string text = tovra::test::ReadText(out);
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

}  // namespace upgradetest
