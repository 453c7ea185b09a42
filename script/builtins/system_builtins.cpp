/*
 * Lets scripts start programs, sleep, draw random numbers and ask about the host. The functions
 * that start a program check their arguments first, get a child from ShellOpen or
 * ChildProcess::Spawn, and then either let it go or wait for it; the two that report a map share
 * RunAndReport. A static initializer connects the platform's waits to the run's stop request, so a
 * stopped script does not stay stuck in a wait. Wrong arguments give a fallback that differs by
 * function: 0, -1 or a null pointer.
 */
#include "script/builtins/system_builtins.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/shell_open.h"
#include "platform/wait.h"
#include "script/builtins/builtin_args.h"
#include "script/builtins/random_generator.h"
#include "script/run/run_stop.h"

// Declared at global scope because inside the namespace the name would mean another variable,
// tovra::environ.
extern char** environ;

namespace tovra {

using namespace builtin;  // the argument helpers

namespace {

// The engine keeps a run's stop request as a flag of its own; the platform
// waits consult it, and the engine wakes them when it sets one.
const bool stop_check_installed = [] {
  // The constant exists only to make this call run during static initialization.
  SetStopCheck(&RunStopRequested);
  return true;
}();

// The arguments of the shell functions: file, parameters, operation (the
// show value has no meaning without windows, but must be an int).
bool ShellArgs(DataValue** args, int argc, int count, std::string& file, std::string& parameters,
               std::string& operation) {
  std::int64_t ignored;
  // count is the caller's full number of arguments: 4, or 5 for the form that reads a blocking
  // flag itself.
  return argc == count && TextArg(args, argc, 0, file) && TextArg(args, argc, 1, parameters) &&
         TextArg(args, argc, 2, operation) && IntArg(args, argc, 3, ignored);
}

DataValue* ProcessResult(const std::string& error, std::uint32_t exit_code) {
  DataValue* result = NewEmpty(bt_map);
  result->SetAt("Error", DataValue(error));
  // Widened from unsigned, so 0xFFFFFFFF is reported as 4294967295 and not as -1.
  result->SetAt("ExitCode", DataValue(static_cast<std::int64_t>(exit_code)));
  return result;
}

// Starts the child and, when blocking, waits for it (a stopped run stops
// waiting): the result map of ShellExecuteEx and ExecuteProcess.
DataValue* RunAndReport(std::unique_ptr<ChildProcess> child, bool blocking) {
  if (!child) return ProcessResult(LastErrorText(true), 0);
  std::uint32_t exit_code = 0;
  // The code stays 0 when nobody waits or the wait fails, so 0 with an empty error does not prove
  // that the program succeeded.
  if (blocking && child->Wait()) exit_code = child->ExitCode();
  return ProcessResult("", exit_code);
}

}  // namespace

DataValue* ShellExecuteBody(DataValue** args, int argc) {
  std::string file, parameters, operation;
  if (!ShellArgs(args, argc, 4, file, parameters, operation)) return NewInt(0);
  // There is no wait here: 1 says that the program was started, not how it ended.
  return NewInt(ShellOpen(ToSlashes(file), parameters, operation) ? 1 : 0);
}

DataValue* ShellExecuteBlockingBody(DataValue** args, int argc) {
  std::string file, parameters, operation;
  if (!ShellArgs(args, argc, 4, file, parameters, operation)) return NewInt(0);
  auto child = ShellOpen(ToSlashes(file), parameters, operation);
  if (!child) return NewInt(0);
  // The outcome of the wait is not used; the result is 1 once the program has started.
  child->Wait();
  return NewInt(1);
}

DataValue* ShellExecuteExBody(DataValue** args, int argc) {
  std::string file, parameters, operation;
  std::int64_t blocking = 0;
  if (!ShellArgs(args, argc, 5, file, parameters, operation) || !IntArg(args, argc, 4, blocking)) return nullptr;
  return RunAndReport(ShellOpen(ToSlashes(file), parameters, operation), blocking != 0);
}

DataValue* ExecuteProcessBody(DataValue** args, int argc) {
  std::string line;
  std::int64_t show = 0, blocking = 0;
  if (argc != 4 || !TextArg(args, argc, 0, line) || !IntArg(args, argc, 1, show) ||
      !IntArg(args, argc, 2, blocking) || !IsType(args, argc, 3, bt_map))
    return nullptr;
  // The show value and the map have been checked for their types only and have no effect on the
  // start.
  return RunAndReport(ChildProcess::Spawn(SplitCommandLine(line), SpawnOptions{}), blocking != 0);
}

DataValue* SystemBody(DataValue** args, int argc) {
  std::string command;
  if (argc != 1 || !TextArg(args, argc, 0, command)) return NewInt(-1);
  // The command interpreter is this function's whole purpose.
  SpawnOptions options;
  // The interpreter is given by its full path.
  options.search_path = false;
  options.new_process_group = false;
  options.detach_stdio = false;
  auto child = ChildProcess::Spawn({"/bin/sh", "-c", command}, options);
  // An exit code is unsigned before it is widened, so -1 can only mean that the start or the wait
  // failed.
  if (!child || !child->Wait()) return NewInt(-1);
  return NewInt(static_cast<std::int64_t>(child->ExitCode()));
}

DataValue* SleepBody(DataValue** args, int argc) {
  std::int64_t ms = 0;
  if (argc != 1 || !IntArg(args, argc, 0, ms)) return nullptr;
  // Only the low 32 bits count: -1 becomes 0xFFFFFFFF, which waits without limit, and 4294967297
  // becomes 1 ms.
  const std::uint32_t time = static_cast<std::uint32_t>(ms);
  // Nothing sets this event, so only the time running out or a stop request ends the wait.
  Event never(false);
  WaitOrKilled(&never, time == 0xFFFFFFFFu ? kInfinite : static_cast<std::int64_t>(time));
  return nullptr;
}

DataValue* RandomBody(DataValue** args, int argc) {
  std::int64_t bound = 0;
  if (argc != 1 || !IntArg(args, argc, 0, bound)) return NewInt(0);
  std::uint64_t v = 0;
  // Each round moves v up by 15 bits and adds a draw. Five rounds make 75 bits, enough to reach
  // the top of the 64; the excess falls off.
  for (int i = 0; i < 5; ++i) v = v * 32768u + static_cast<std::uint64_t>(NextRandom());
  // A bound of 0 or less counts as 1, which avoids a division by zero and makes the result 0.
  // Otherwise the result lies in 0..bound-1.
  const std::uint64_t b = bound <= 0 ? 1u : static_cast<std::uint64_t>(bound);
  return NewInt(static_cast<std::int64_t>(v % b));
}

DataValue* IgnoreMessageBody(DataValue**, int) { return nullptr; }

DataValue* GetApplicationNameBody(DataValue**, int) { return NewText(OwnProgramPath()); }

DataValue* GetOSInfoBody(DataValue**, int) {
  DataValue* result = NewEmpty(bt_map);
  utsname u;
  // On failure the map is returned without any keys.
  if (uname(&u) != 0) return result;
  // "6.1.0-13-amd64": major, minor, and the third number as the build.
  unsigned long parts[3] = {0, 0, 0};
  const char* p = u.release;
  // In the example the dots after 6 and 1 lead on to the next number, and the dash after 0 ends
  // the loop. Numbers not reached stay 0.
  for (int i = 0; i < 3 && *p; ++i) {
    char* end;
    parts[i] = std::strtoul(p, &end, 10);
    p = (*end == '.') ? end + 1 : end;
    if (*end != '.') break;
  }
  result->SetAt("MajorVersion", DataValue(static_cast<std::int64_t>(parts[0])));
  result->SetAt("MinorVersion", DataValue(static_cast<std::int64_t>(parts[1])));
  // Keeps 16 bits, so a third number of 70000 would show as 4464.
  result->SetAt("Build", DataValue(static_cast<std::int64_t>(parts[2] & 0xFFFF)));
  result->SetAt("Platform", DataValue("Unknown"));
  result->SetAt("Extra", DataValue(std::string(u.sysname) + " " + u.release + " " + u.version));
  return result;
}

DataValue* GetComputerNameBody(DataValue**, int) {
  char buffer[256] = {};
  // The last byte is held back and stays zero, so the name is terminated even if it was cut off.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return NewText("");
  std::string name = buffer;
  name = name.substr(0, name.find('.'));
  // For example, "workstation-lab-07.local" loses its domain and then becomes "workstation-lab".
  return NewText(name.substr(0, 15));
}

DataValue* GetEnvironmentBody(DataValue**, int) {
  DataValue* result = NewEmpty(bt_map);
  for (char** e = environ; e && *e; ++e) {
    // Splits at the first equals sign, so "A=b=c" gives key "A" and value "b=c". An entry without
    // one is skipped.
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    result->SetAt(std::string(*e, eq - *e).c_str(), DataValue(eq + 1));
  }
  return result;
}

}  // namespace tovra
