// A station home of its own for each page test: TOVRA_HOME, TOVRA_RUN,
// XDG_CONFIG_HOME and Qt's XDG_RUNTIME_DIR point into a temporary folder that
// goes with the test.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra::test {

class PageHome : public ::testing::Test {
 protected:
  PageHome() {
    setenv("TOVRA_HOME", (dir_ / "home").c_str(), 1);
    setenv("TOVRA_RUN", (dir_ / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    mkdir((dir_ / "runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  }
  ~PageHome() override {
    unsetenv("TOVRA_HOME");
    unsetenv("TOVRA_RUN");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_RUNTIME_DIR");
  }

  TempDir dir_;
};

}  // namespace tovra::test
