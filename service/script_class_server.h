// ScriptClassServer: serves the script classes (script_classes.h) on the
// Unix-domain socket $TOVRA_RUN/TovraSrv.sock in the wire form of
// remote/script_protocol.h, in place of a COM local server.
//
// Every connection gets a thread of its own, and its peer is checked first
// (peer_access.h): a refused peer gets the Refused greeting and the
// connection closes before any object is made. The objects a connection
// creates are its own (at most kMaxObjects) and go with it. A malformed or
// over-long frame ends that connection only. At most kMaxConnections are
// served at once; one more is closed at once. A result that does not fit
// one frame (an exit value over 1 MiB) answers OutOfMemory.
//
// The socket file is open to every local user who reaches the run folder
// (mode 0666; the folder admits the station's user and the administrators'
// group, platform/run_folder.h): who may use it is the peer check's to say,
// so that a refused peer is told so. A socket file left by an earlier run is
// replaced; anything else at that path is left alone and the classes are not
// served.
//
// Lifecycle: Start at start-up; Revoke at the start of shut-down (no new
// connection, no new object; the socket file goes); Stop once the engine is
// gone (ends every connection and waits for its thread; a blocking run has
// ended by then, because the engine's shut-down ends the runs).
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "component/logger.h"
#include "platform/wait.h"
#include "service/engine_reference.h"

namespace tovra {

inline constexpr std::size_t kMaxConnections = 32;

class ScriptClassServer {
 public:
  ScriptClassServer(EngineReference& engine, ILogger& logger) : engine_(engine), logger_(logger) {}
  ~ScriptClassServer();
  ScriptClassServer(const ScriptClassServer&) = delete;
  ScriptClassServer& operator=(const ScriptClassServer&) = delete;

  // false, with an error logged, when the socket cannot be made; false
  // too once revoked (a shut-down that came first wins).
  bool Start(const std::string& socket_path);
  void Revoke();
  void Stop();

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Accept();
  void Serve(Connection& connection);
  // Joins and closes the connections whose threads have ended.
  void Reap();
  void LogError(const std::string& text);

  EngineReference& engine_;
  ILogger& logger_;
  std::mutex life_lock_;  // Start against Revoke
  std::string path_;
  int listener_ = -1;
  Event stop_{true};
  std::thread acceptor_;
  std::atomic<bool> revoked_{false};
  std::mutex lock_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace tovra
