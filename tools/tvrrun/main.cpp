// tvrrun: runs one script through the script library, blocking, and shows its
// end. Every text the engine logs goes to stderr; the exit value's script-text
// form goes to stdout. The exit status is 0 for a run that ended normally and
// 1 for one that ended with an error.
//
//   tvrrun [-I dir]... [-L dir]... FILE [INIT]
//   tvrrun [-I dir]... [-L dir]... -e TEXT
// (tvrrun_options.h for the command line)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/engine/engine_interfaces.h"
#include "tools/tvrrun/tvrrun_options.h"
#include "values/value_text.h"

namespace {

int LogToStderr(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tovra::TvrrunOptions options;
  std::string error;
  if (!tovra::ParseTvrrunOptions(tovra::ToolArgumentsOf(argc, argv), options, error))
    return tovra::ToolUsageExit("tvrrun", tovra::kTvrrunUsage, error);
  if (options.help) return tovra::ToolUsageExit("tvrrun", tovra::kTvrrunUsage, "");
  const std::string& script_path = options.script_path;
  const std::string& library_path = options.library_path;
  const char* file = options.file.c_str();
  const char* init = options.init.c_str();

  void* out = nullptr;
  if (CreateTovraScriptEngine(tovra::IID_IScriptingEngineEx, &out) != 0) {
    std::fputs("tvrrun: cannot create the script engine\n", stderr);
    return 1;
  }
  auto* engine = static_cast<tovra::IScriptingEngineEx*>(out);
  engine->Initialize();
  engine->SetLogCallback(&LogToStderr);
  engine->SetEngineParameter("ScriptPath", script_path.c_str());
  engine->SetEngineParameter("LibraryPath", library_path.c_str());

  DataValue* exit_value = nullptr;
  char* run_error = nullptr;
  const int ended_normally = engine->RunScriptBlockingEx(file, init, &exit_value, &run_error);
  if (exit_value) {
    if (char* text = QSDataValueToString(exit_value)) {
      std::printf("%s\n", text);
      std::free(text);
    }
    delete exit_value;
  }
  std::free(run_error);  // the log callback has shown it already
  std::fflush(stdout);
  // Asynchronous runs the script started get the engine's grace period.
  engine->Shutdown();
  engine->Release();
  return ended_normally ? 0 : 1;
}
