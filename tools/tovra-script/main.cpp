// tovra-script [--wait] FILE [INIT]: runs a script inside the running service
// (script_options.h for the command line).
//
// Without --wait the run is queued (TovraScript) and the tool ends at once.
// With --wait it waits for the end of the run (TovraScript2) and prints
//   exit value: <the text or the number>     (only when the script gave one)
//   error: <the engine's error text>         (only when the run failed)
// Exit codes: 0 the run was queued or ended without error, 1 it ended with
// an error, 2 a wrong command line, 3 the service could not be used (not
// running, refused this user, the connection broke: the socket tried is named).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/tool_options.h"
#include "remote/script_client.h"
#include "tools/tovra-script/script_options.h"

namespace {

using namespace tovra;

int Failed(RemoteStatus status) {
  const char* why = "the service answered an error";
  if (status == RemoteStatus::Unreachable) why = "the service is not running";
  if (status == RemoteStatus::Refused) why = "the service refused this user (root or the administrators' group only)";
  if (status == RemoteStatus::BrokenConnection) why = "the connection to the service broke";
  std::fprintf(stderr, "tovra-script: %s (%d) at %s\n", why, static_cast<int>(status), ScriptSocketPath().c_str());
  return 3;
}

int RunAndWait(const std::string& file, const std::string& init) {
  ScriptClient client;
  ScriptObject script;
  RemoteValue answer, exit_value, error;
  const RemoteValue arguments[] = {RemoteValue::String(file), RemoteValue::String(init)};
  RemoteStatus status = client.Connect();
  if (status == RemoteStatus::Ok) status = client.Create(kTovraScript2ProgId, script);
  if (status == RemoteStatus::Ok) status = client.Invoke(script, kDispRunScriptBlocking, arguments, answer);
  if (status == RemoteStatus::Ok) status = client.Invoke(script, kDispGetExitValue, {}, exit_value);
  if (status == RemoteStatus::Ok) status = client.Invoke(script, kDispGetErrorMessage, {}, error);
  if (status != RemoteStatus::Ok) return Failed(status);
  if (exit_value.kind == RemoteValue::Kind::String) std::printf("exit value: %s\n", exit_value.text.c_str());
  if (exit_value.kind == RemoteValue::Kind::Int) std::printf("exit value: %d\n", exit_value.number);
  if (!error.text.empty()) std::printf("error: %s\n", error.text.c_str());
  return answer.kind == RemoteValue::Kind::Int && answer.number == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ScriptToolOptions options;
  std::string error;
  if (!ParseScriptToolOptions(ToolArgumentsOf(argc, argv), options, error))
    return ToolUsageExit("tovra-script", kScriptToolUsage, error);
  if (options.help) return ToolUsageExit("tovra-script", kScriptToolUsage, "");
  if (options.wait) return RunAndWait(options.file, options.init);
  const RemoteStatus status = RunScriptInService(options.file, options.init);
  return status == RemoteStatus::Ok ? 0 : Failed(status);
}
