/*
 * Creates the engine, equips it, runs the configured start-up scripts through it and takes it down
 * again. CreateEngine finishes the callback, functions and statistics block on the raw pointer
 * before it puts the engine into engine_, from where the other operations acquire it.
 * ReleaseEngine closes that reference first and frees last. Schedule requests do not touch the
 * engine; they pass to the scheduler under a shared lock.
 */
#include "service/script_host.h"

#include <mutex>
#include <optional>
#include <string>

#include "service/service_key.h"
#include "service/startup_folder.h"

namespace tovra {
namespace {

// The log of the engine's callback, which is a plain function.
std::atomic<ILogger*> engine_log{nullptr};

}  // namespace

int EngineLogCallback(const char* text) {
  // Loaded once, so that the null check and the call see the same pointer even if a host is being
  // destroyed.
  if (ILogger* logger = engine_log.load()) logger->Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_SCRIPT_ENGINE_ERROR, 20, text);
  return 1;
}

ScriptHost::ScriptHost(const ScriptHostParts& parts) : parts_(parts) {
  std::size_t count = 0;
  for (auto table : {LogFunctions(), StationFunctions(), ReceiveFunctions(), LateFunctions()}) count += table.size();
  functions_.reserve(count);
  // CreateEngine must walk the tables in this same order, because AddFunctions pairs them with
  // functions_ by position alone. If the first table had 2 entries, the second would start at
  // index 2.
  for (auto table : {LogFunctions(), StationFunctions(), ReceiveFunctions(), LateFunctions()})
    for (const HostFunctionEntry& entry : table) functions_.emplace_back(*this, entry);
}

ScriptHost::~ScriptHost() {
  ReleaseEngine();
  ILogger* mine = parts_.logger;
  // Clears the log only if it still is this host's own; a host that made its engine later keeps
  // its entry. The exchange writes to its first argument on a mismatch, hence the local copy.
  engine_log.compare_exchange_strong(mine, nullptr);
}

void ScriptHost::AddFunctions(IScriptingEngineEx& engine, std::span<const HostFunctionEntry> entries,
                              std::size_t& next) {
  for (std::size_t i = 0; i < entries.size(); ++i) engine.AddExtensionFunction(&functions_[next++]);
}

int ScriptHost::CreateEngine() {
  if (engine_.Exists()) return 1;
  void* made = nullptr;
  if (CreateTovraScriptEngine(IID_IScriptingEngineEx, &made) != 0 || !made) return 0;
  auto* engine = static_cast<IScriptingEngineEx*>(made);
  if (!engine->Initialize()) {
    engine->Shutdown();
    engine->Release();
    return 0;
  }
  // Stored before the callback is set, so that the engine's first text already finds a logger.
  engine_log.store(parts_.logger);
  engine->SetLogCallback(&EngineLogCallback);
  // The service's functions; LogNormal and LogError take the place of the
  // built-ins of the same declaration.
  std::size_t next = 0;
  AddFunctions(*engine, LogFunctions(), next);
  AddFunctions(*engine, StationFunctions(), next);
  AddFunctions(*engine, ReceiveFunctions(), next);
  if (parts_.statistics) {
    void* block = nullptr;
    // When no block can be had, the engine runs without statistics and stat_block_ stays null, so
    // ReleaseEngine has nothing to free.
    if (parts_.statistics->AllocStatBlock(kScriptEngineStatTag, sizeof(ScriptEngineStatBlock), &block) == 0) {
      stat_block_ = block;
      engine->SetStatisticsBlock(static_cast<ScriptEngineStatBlock*>(block));
    }
  }
  AddFunctions(*engine, LateFunctions(), next);
  // Only now can other threads acquire the engine, fully equipped. SetSearchPaths acquires it too
  // and so has to follow; a path it cannot set does not make the creation fail.
  engine_.Set(engine);
  SetSearchPaths();
  return 1;
}

int ScriptHost::SetSearchPaths() {
  EngineUse engine = engine_.Acquire();
  if (!engine) return 0;
  int all = 1;
  if (const std::optional<std::string> paths = ReadServiceString("ScriptPaths"))
    all &= engine->SetEngineParameter("ScriptPath", paths->c_str()) ? 1 : 0;
  if (const std::optional<std::string> paths = ReadServiceString("LibraryPaths"))
    all &= engine->SetEngineParameter("LibraryPath", paths->c_str()) ? 1 : 0;
  return all;
}

int ScriptHost::RunInitializationScripts() {
  EngineUse engine = engine_.Acquire();
  if (!engine) return 0;
  int all = 1;
  // A value that is missing does not count as a failure, and a failed first script does not keep
  // the second from running.
  for (const char* name : {"PreinitializationScript", "InitializationScript"}) {
    if (const std::optional<std::string> path = ReadServiceString(name))
      all &= engine->RunScriptBlocking(path->c_str(), nullptr) ? 1 : 0;
  }
  return all;
}

int ScriptHost::RunStartupFolder() {
  const std::optional<std::string> folder = ReadServiceString("ScriptStartupFolder");
  // Checked before the engine, so without a configured folder the answer is 1 even when there is
  // no engine.
  if (!folder) return 1;
  EngineUse engine = engine_.Acquire();
  if (!engine) return 0;
  std::vector<std::string> scripts;
  if (!ListStartupScripts(*folder, scripts)) return 0;
  int all = 1;
  for (const std::string& path : scripts) all &= engine->RunScript(path.c_str(), nullptr) ? 1 : 0;
  return all;
}

int ScriptHost::ReleaseEngine() {
  if (IScriptingEngineEx* engine = engine_.Close()) {
    engine->SetStatisticsBlock(nullptr);
    // Ends the runs under way, blocking ones included, so that the calls
    // inside the engine return; none starts any more.
    engine->Shutdown();
    engine_.WaitUnused();
    engine->Release();
  }
  if (stat_block_) {
    parts_.statistics->FreeStatBlock(stat_block_);
    // The destructor calls ReleaseEngine again; the null keeps the block from being freed twice.
    stat_block_ = nullptr;
  }
  return 1;
}

void ScriptHost::SetScheduler(ScheduleTarget* scheduler) {
  std::unique_lock lock(scheduler_lock_);
  scheduler_ = scheduler;
}

int ScriptHost::AddSchedule(const char* script_path, const char* init, std::int64_t start_utc, const char* recurrence) {
  // Held across the call, so the scheduler cannot be swapped out under it; being shared, it lets
  // several threads add schedules at once.
  std::shared_lock lock(scheduler_lock_);
  if (!scheduler_) return 0;
  return scheduler_->AddSchedule(script_path, init, start_utc, recurrence) == 1 ? 1 : 0;
}

}  // namespace tovra
