/*
 * Builds a real engine for tests and lets scripts talk back to the test thread. Report and Gate,
 * called on script threads, change the process-wide HostState under its mutex and notify its
 * condition variable, where WaitReports and WaitReached block. Log texts have a mutex and list of
 * their own. Each new EngineHost empties both stores, so hosts must follow one another, not
 * overlap. The engine itself is made at the first Engine() call.
 */
#include "script/engine/tests/engine_test_host.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "script/run/run_stop.h"
#include "values/value_text.h"

namespace tovra::test {
namespace {

using namespace std::chrono_literals;

std::mutex log_mutex;
std::condition_variable log_changed;
std::vector<std::string> log_texts;

// Evaluates pred under the host mutex and returns its last result, so false means 20 seconds went
// by in vain. The predicate must read Host() directly: Reports() or Reached() would lock the same
// mutex a second time.
template <class Pred>
bool WaitHost(Pred pred) {
  std::unique_lock lock(Host().mutex);
  return Host().changed.wait_for(lock, 20s, pred);
}

std::string Text(const DataValue* value) {
  std::string text;
  value->RetrieveValue(text);
  return text;
}

// "int Report( dynamic Value )"
struct Report final : ExtensionFunction {
  const char* Declaration() override { return "int Report( dynamic Value )"; }
  DataValue* Call(DataValue** args, int argc) override {
    std::lock_guard lock(Host().mutex);
    // Strings arrive in quotes, numbers bare: Report("next") stores "next" with its quotes,
    // Report(2) stores 2.
    Host().reports.push_back(argc == 1 ? DataValueToStringExpression(args[0]) : "?");
    Host().changed.notify_all();
    return new DataValue(1);
  }
};

// "int Gate( string Name )": records that the script got here and waits until
// the test opens the gate. It does not look at the run's stop request, as
// foreign code would not.
struct Gate final : ExtensionFunction {
  const char* Declaration() override { return "int Gate( string Name )"; }
  DataValue* Call(DataValue** args, int) override {
    const std::string name = Text(args[0]);
    std::unique_lock lock(Host().mutex);
    Host().reached.push_back(name);
    Host().changed.notify_all();
    // The set is checked before the first sleep, so a gate opened early lets the script straight
    // through. Names stay in the set, and one Open therefore frees every caller of that gate.
    Host().changed.wait(lock, [&] { return Host().open.count(name) != 0; });
    return new DataValue(1);
  }
};

// "int Nap( int Milliseconds )": sleeps unless the run is stopped; 1 when it
// slept the whole time.
struct Nap final : ExtensionFunction {
  const char* Declaration() override { return "int Nap( int Milliseconds )"; }
  DataValue* Call(DataValue** args, int) override {
    int ms = 0;
    args[0]->RetrieveValue(ms);
    return new DataValue(SleepUnlessStopped(std::chrono::milliseconds(ms)) ? 1 : 0);
  }
};

// "int Hold( string Name, int Max )": takes the named queue for the calling
// context, waiting without limit.
struct Hold final : ContextFunction {
  const char* Declaration() override { return "int Hold( string Name, int Max = 1 )"; }
  DataValue* Call(ScriptContext* context, DataValue** args, int) override {
    int max = 1;
    // args[1] is read without a look at argc, which relies on the engine filling in the declared
    // default for a call such as Hold("q").
    args[1]->RetrieveValue(max);
    auto& engine = static_cast<ScriptingEngine&>(context->Engine());
    return new DataValue(engine.AcquireQueue(Text(args[0]), NamedQueues::kForever, max, context) ? 1 : 0);
  }
};

// "int Drop( string Name )"
struct Drop final : ContextFunction {
  const char* Declaration() override { return "int Drop( string Name )"; }
  DataValue* Call(ScriptContext* context, DataValue** args, int) override {
    auto& engine = static_cast<ScriptingEngine&>(context->Engine());
    return new DataValue(engine.LeaveQueue(Text(args[0]), context) ? 1 : 0);
  }
};

// The engine gets plain pointers to these, so they need static storage: a stuck run can keep its
// engine alive after the EngineHost has let go of it.
Report report;
Gate gate;
Nap nap;
Hold hold;
Drop drop;

}  // namespace

HostState& Host() {
  static HostState state;
  return state;
}

int LogRecord::Callback(const char* text) {
  std::lock_guard lock(log_mutex);
  log_texts.push_back(text);
  log_changed.notify_all();
  return 1;
}

std::vector<std::string> LogRecord::Texts() {
  std::lock_guard lock(log_mutex);
  return log_texts;
}

void LogRecord::Clear() {
  std::lock_guard lock(log_mutex);
  log_texts.clear();
}

bool LogRecord::WaitFor(const std::string& text) {
  std::unique_lock lock(log_mutex);
  return log_changed.wait_for(lock, 20s, [&] {
    for (const auto& t : log_texts)
      if (t == text) return true;
    return false;
  });
}

EngineHost::EngineHost() {
  LogRecord::Clear();
  std::lock_guard lock(Host().mutex);
  Host().reports.clear();
  Host().reached.clear();
  Host().open.clear();
}

EngineHost::~EngineHost() {
  if (engine_) {
    // Let anything still waiting at a gate go, so that the engine can end.
    {
      std::lock_guard lock(Host().mutex);
      Host().open.insert(Host().reached.begin(), Host().reached.end());
      Host().changed.notify_all();
    }
    // The lock must be gone by now, because Gate has to take the mutex again before it can return
    // from its wait.
    engine_->Release();
  }
}

std::string EngineHost::Write(const std::string& name, const std::string& text) {
  const std::string path = folder_ / name;
  std::ofstream(path) << text;
  return path;
}

std::vector<std::string> EngineHost::Reports() {
  std::lock_guard lock(Host().mutex);
  return Host().reports;
}

bool EngineHost::WaitReports(size_t n) {
  return WaitHost([&] { return Host().reports.size() >= n; });
}

void EngineHost::Open(const std::string& name) {
  std::lock_guard lock(Host().mutex);
  Host().open.insert(name);
  Host().changed.notify_all();
}

std::vector<std::string> EngineHost::Reached() {
  std::lock_guard lock(Host().mutex);
  return Host().reached;
}

bool EngineHost::WaitReached(size_t n) {
  return WaitHost([&] { return Host().reached.size() >= n; });
}

void EngineHost::ReleaseEngine() {
  engine_->Release();
  // Keeps the destructor from releasing the engine again and from opening the gates.
  engine_ = nullptr;
}

size_t ThreadCount() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

ScriptingEngine& EngineHost::Engine() {
  if (!engine_) {
    void* out = nullptr;
    if (CreateTovraScriptEngine(IID_IScriptingEngineEx, &out) != 0) std::abort();
    // The void pointer must first go back to the interface type it was made from; only then can
    // the downcast adjust the address correctly.
    engine_ = static_cast<ScriptingEngine*>(static_cast<IScriptingEngineEx*>(out));
    engine_->Initialize();
    engine_->SetLogCallback(&LogRecord::Callback);
    engine_->SetEngineParameter("ScriptPath", folder_.path().c_str());
    for (ExtensionFunction* f : std::initializer_list<ExtensionFunction*>{&report, &gate, &nap})
      engine_->AddExtensionFunction(f);
    engine_->AddContextFunction(&hold);
    engine_->AddContextFunction(&drop);
  }
  return *engine_;
}

}  // namespace tovra::test
