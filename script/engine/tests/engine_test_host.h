// A host for engine tests: script files in a temporary folder, a log
// callback that collects every text, and host functions through which a
// script reports values, waits on a gate the test opens, takes a named queue
// or sleeps until its run is stopped.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "script/engine/scripting_engine.h"
#include "test_support/temp_dir.h"

namespace tovra::test {

// Everything the engine logged since the last Clear (the callback is a plain
// function, so the collection is process-wide).
struct LogRecord {
  static int Callback(const char* text);
  static std::vector<std::string> Texts();
  static void Clear();
  static bool WaitFor(const std::string& text);
};

class EngineHost {
 public:
  EngineHost();
  ~EngineHost();

  // Writes a script file and answers its path.
  std::string Write(const std::string& name, const std::string& text);

  // What scripts reported with Report(value), in script-text form.
  std::vector<std::string> Reports();
  bool WaitReports(size_t n);
  // Opens the gate of that name for every Gate(name) call, now and later.
  void Open(const std::string& gate);
  // The gates scripts have reached, in order.
  std::vector<std::string> Reached();
  bool WaitReached(size_t n);

  // A new initialised engine with the host functions and the log callback;
  // the host keeps it and releases it when it goes.
  ScriptingEngine& Engine();
  // Releases the engine now, gates still closed.
  void ReleaseEngine();

 private:
  struct Functions;
  TempDir folder_;
  ScriptingEngine* engine_ = nullptr;
};

// The state behind the host functions.
struct HostState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reports;
  std::vector<std::string> reached;
  std::set<std::string> open;
};
HostState& Host();

// The number of threads of this process.
size_t ThreadCount();

}  // namespace tovra::test
