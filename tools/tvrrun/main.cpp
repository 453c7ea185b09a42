// tvrrun: runs one script through the script library, blocking, and shows its
// end. Every text the engine logs goes to stderr; the exit value's script-text
// form goes to stdout. The exit status is 0 for a run that ended normally and
// 1 for one that ended with an error.
//
//   tvrrun [-I dir]... [-L dir]... FILE [INIT]
//   tvrrun [-I dir]... [-L dir]... -e TEXT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/engine/engine_interfaces.h"
#include "values/value_text.h"

namespace {

int LogToStderr(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return 1;
}

int Usage() {
  std::fputs("usage: tvrrun [-I dir]... [-L dir]... FILE [INIT]\n"
             "       tvrrun [-I dir]... [-L dir]... -e TEXT\n",
             stderr);
  return 2;
}

void Append(std::string& list, const char* dir) {
  if (!list.empty()) list += ',';
  list += dir;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script_path, library_path;
  const char* file = nullptr;
  const char* init = "";
  bool text_only = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "-I" || arg == "-L" || arg == "-e") && i + 1 >= argc) return Usage();
    if (arg == "-I") {
      Append(script_path, argv[++i]);
    } else if (arg == "-L") {
      Append(library_path, argv[++i]);
    } else if (arg == "-e") {
      text_only = true;
      init = argv[++i];
      ++i;
      break;
    } else if (arg == "--") {
      ++i;
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else {
      break;
    }
  }
  if (text_only) {
    if (i != argc) return Usage();
    file = "";
  } else {
    if (i >= argc || argc - i > 2) return Usage();
    file = argv[i];
    if (i + 1 < argc) init = argv[i + 1];
  }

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
  char* error = nullptr;
  const int ended_normally = engine->RunScriptBlockingEx(file, init, &exit_value, &error);
  if (exit_value) {
    if (char* text = QSDataValueToString(exit_value)) {
      std::printf("%s\n", text);
      std::free(text);
    }
    delete exit_value;
  }
  std::free(error);  // the log callback has shown it already
  std::fflush(stdout);
  // Asynchronous runs the script started get the engine's grace period.
  engine->Shutdown();
  engine->Release();
  return ended_normally ? 0 : 1;
}
