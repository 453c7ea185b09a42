// ScriptHost: the service's one script engine and what it needs around it.
// It creates and configures the engine (log callback, the service's script
// functions, statistics block, search paths), runs the start-up scripts,
// holds the engine reference that every script run of the service goes
// through, and tears the engine down at shut-down.
//
// Registry, service key, each value used only when it is a REG_SZ:
// "ScriptPaths" -> engine "ScriptPath", "LibraryPaths" -> "LibraryPath",
// "PreinitializationScript" and "InitializationScript" (run blocking, in that
// order), "ScriptStartupFolder" (its ".tvr" files are queued at the end of
// start-up).
//
// Threads: the start-up operations run on the main thread, ReleaseEngine on
// the watcher; Engine() serves every thread. ReleaseEngine refuses new uses
// of the engine first, shuts it down (which ends the runs under way), waits
// until no call is inside it any more, and only then frees it and the
// statistics block; the block is taken from the engine before it is freed,
// so the engine never writes into a freed block.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "component/control_message.h"
#include "component/logger.h"
#include "component/statistics.h"
#include "service/engine_reference.h"
#include "service/host_function.h"
#include "service/schedule_target.h"

namespace tovra {

// The components the host uses; they outlive it.
struct ScriptHostParts {
  ILogger* logger = nullptr;                    // the service's Logger; required
  IStatistics* statistics = nullptr;            // StatisticsManager; null: no statistics
  IControlMessageHandler* dispatcher = nullptr;  // ControlMessageDispatcher; null: none
};

class ScriptHost {
 public:
  explicit ScriptHost(const ScriptHostParts& parts);
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;
  ~ScriptHost();

  // 1 when an engine exists afterwards (also when it existed before), else 0.
  int CreateEngine();
  // 1 when the engine took every search path that is configured.
  int SetSearchPaths();
  // 1 when each configured start-up script ran without error.
  int RunInitializationScripts();
  // 1 when every ".tvr" file of the start-up folder was queued (also when
  // no folder is configured); 0 without an engine or when the folder cannot
  // be read.
  int RunStartupFolder();
  // Always 1.
  int ReleaseEngine();

  EngineReference& Engine() { return engine_; }

  // The scheduler that ScheduleScript hands rows to; null while there is
  // none. Setting null waits for a ScheduleScript call that is under way.
  void SetScheduler(ScheduleTarget* scheduler);
  // ScheduleTarget::AddSchedule on the scheduler; 0 while there is none.
  int AddSchedule(const char* script_path, const char* init, std::int64_t start_utc, const char* recurrence);

  ILogger& Logger() { return *parts_.logger; }
  IStatistics* Statistics() { return parts_.statistics; }
  IControlMessageHandler* Dispatcher() { return parts_.dispatcher; }

 private:
  void AddFunctions(IScriptingEngineEx& engine, std::span<const HostFunctionEntry> entries, std::size_t& next);

  const ScriptHostParts parts_;
  EngineReference engine_;
  void* stat_block_ = nullptr;
  std::vector<HostFunction> functions_;  // built once; the engine holds their addresses
  std::shared_mutex scheduler_lock_;
  ScheduleTarget* scheduler_ = nullptr;
};

// The engine's log callback: every error and termination text of the engine
// goes to the log of the host that made the engine last (there is one per
// service), as a script engine error of level 20. Answers 1.
int EngineLogCallback(const char* text);

}  // namespace tovra
