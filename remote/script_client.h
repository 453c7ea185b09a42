// The client of the service's script classes: what a program or a page uses
// to run scripts inside the running service (the socket and its protocol are
// in script_protocol.h). It links the platform layer only, never the script
// engine.
//
//   ScriptClient client;
//   ScriptObject script;
//   if (client.Connect() == RemoteStatus::Ok &&
//       client.Create(kTovraScriptProgId, script) == RemoteStatus::Ok &&
//       client.Put(script, kDispScriptFile, RemoteValue::String(path)) == RemoteStatus::Ok &&
//       client.Invoke(script, kDispRun, {}, result) == RemoteStatus::Ok) { /* queued */ }
//
// or, for that whole sequence, RunScriptInService(path, init). Every call
// answers a RemoteStatus: Ok, the service's own answer, or Unreachable /
// BrokenConnection for the connection (after which every call answers
// BrokenConnection). A refused peer gets Refused from Connect; a service
// that is not running, or that serves as many connections as it takes,
// Unreachable.
//
// A client with a time-out (SetTimeout) waits at most that long for each
// greeting or reply, and for each write: a service that does not answer in
// time gives NoAnswer, and the connection is closed. Without one the client
// waits as long as the service takes, as a blocking run needs.
//
// One client is one connection: its calls are made one at a time (a blocking
// run holds the connection until the script ends); a client is not shared
// between threads without a lock of the caller's. The objects go when the
// client goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "remote/script_protocol.h"

namespace tovra {

// $TOVRA_RUN/TovraSrv.sock.
std::string ScriptSocketPath();

struct ScriptObject {
  std::uint32_t id = 0;  // 0: none
};

class ScriptClient {
 public:
  ScriptClient() = default;
  ~ScriptClient();
  ScriptClient(const ScriptClient&) = delete;
  ScriptClient& operator=(const ScriptClient&) = delete;

  // The longest wait for the service from the next Connect on; 0: none.
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Connects and reads the service's greeting.
  RemoteStatus Connect(const std::string& socketPath = ScriptSocketPath());
  // classOrProgId: "{...}" or a ProgID such as kTovraScriptProgId.
  RemoteStatus Create(std::string_view classOrProgId, ScriptObject& object);
  RemoteStatus Get(ScriptObject object, std::uint32_t dispid, RemoteValue& value);
  RemoteStatus Put(ScriptObject object, std::uint32_t dispid, const RemoteValue& value);
  RemoteStatus Invoke(ScriptObject object, std::uint32_t dispid, std::span<const RemoteValue> arguments,
                      RemoteValue& result);
  RemoteStatus Release(ScriptObject object);

  void Close();

 private:
  RemoteStatus Call(const RemoteRequest& request, RemoteValue* result);

  int fd_ = -1;
  std::chrono::milliseconds timeout_{0};
};

// A TovraScript object with ScriptFile and InitializationString set, run
// once (queued in the service, not waited for). Ok when the service took it;
// NoAnswer when it did not answer within timeout (0: no time-out).
RemoteStatus RunScriptInService(const std::string& scriptFile, const std::string& initialization,
                                const std::string& socketPath = ScriptSocketPath(),
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}  // namespace tovra
