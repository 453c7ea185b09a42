// A station of its own for one test, in a temporary folder, for the life of
// the object. With the folder F:
//   TOVRA_HOME       F/home        everything the station keeps (the machine registry in etc/)
//   TOVRA_RUN        F/home/run    events, locks, the window bus
//   XDG_CONFIG_HOME  F/home-cfg    the per-user registry store
// set for this process and every program it starts, so that no test reads or
// writes the machine's station or the user's own settings. Afterwards the
// three variables are as they were and the folder is gone. The homes are not
// made beforehand: the station code makes what it needs, as in a fresh home.
//
//   tovra::test::StationHome home;
//   home.Use("second");                   // F/second, F/second/run, F/second-cfg
//   WriteText(home.folder() / "x.reg", ...);  // the test's own files, beside the homes
#pragma once

#include <string>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace tovra::test {

class StationHome {
 public:
  StationHome();

  // Switches to another station beside the first; the first keeps its files.
  void Use(const std::string& name);
  // The folder the homes lie in.
  const TempDir& folder() const { return folder_; }
  // The current TOVRA_HOME.
  const std::string& home() const { return home_; }

 private:
  // Declared first so that it goes last, after the variables are put back.
  TempDir folder_;
  ScopedEnv home_env_{"TOVRA_HOME"};
  ScopedEnv run_env_{"TOVRA_RUN"};
  ScopedEnv config_env_{"XDG_CONFIG_HOME"};
  std::string home_;
};

}  // namespace tovra::test
