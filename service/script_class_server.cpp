/*
 * Serves script objects on a Unix-domain socket, with one accepting thread and one thread for each
 * connection. Start opens the listener and runs Accept, which hands each new descriptor to Serve;
 * Serve checks the peer, greets it and then answers one frame at a time until the stream ends.
 * life_lock_ guards the listener's life and lock_ the list of connections. Revoke has to come
 * before Stop, because a running Accept could add a connection after Stop has emptied the list.
 */
#include "service/script_class_server.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

#include "remote/script_protocol.h"
#include "service/event_messages.h"
#include "service/peer_access.h"
#include "service/script_classes.h"

namespace tovra {
namespace {

// A result too long for one frame cannot be handed over: OutOfMemory.
bool Reply(int fd, RemoteStatus status, RemoteValue result = {}) {
  std::vector<std::uint8_t> payload = EncodeReply({status, std::move(result)});
  if (payload.size() > kMaxFramePayload) payload = EncodeReply({RemoteStatus::OutOfMemory, {}});
  return WriteFrame(fd, payload);
}

}  // namespace

ScriptClassServer::~ScriptClassServer() {
  Revoke();
  Stop();
}

void ScriptClassServer::LogError(const std::string& text) {
  logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, text.c_str());
}

bool ScriptClassServer::Start(const std::string& socket_path) {
  std::lock_guard life(life_lock_);
  if (revoked_ || listener_ >= 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, which the zeroed address supplies: with the 108
  // bytes Linux gives sun_path, 107 is the longest path accepted.
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) {
    LogError("The script classes' socket path is too long: " + socket_path);
    return false;
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  // Only this process runs the station, so a socket file there is a dead one's.
  struct stat existing {};
  // lstat looks at the path itself, so a symbolic link counts as something other than a socket
  // even when it points to one.
  if (lstat(socket_path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      LogError("Something other than a socket is at " + socket_path);
      return false;
    }
    // bind fails on a path that exists, so the old file has to go first.
    unlink(socket_path.c_str());
  }
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The mode is set after bind, which creates the file, and before listen, so no peer can connect
  // while the file still has the mode the umask gave it.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(socket_path.c_str(), 0666) != 0 || listen(listener_, 16) != 0) {
    LogError(std::string("Failed to serve the script classes at ") + socket_path + ": " + std::strerror(errno));
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return false;
  }
  path_ = socket_path;
  try {
    acceptor_ = std::thread([this] { Accept(); });
  } catch (const std::system_error&) {
    LogError("Failed to create the script classes' thread.");
    close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
    return false;
  }
  return true;
}

void ScriptClassServer::Revoke() {
  std::lock_guard life(life_lock_);
  revoked_ = true;
  // The event is set before the join, because Accept may be waiting without a time limit. The
  // listener is closed only after the join, so that Accept never waits on a closed or reused
  // descriptor. A second call finds nothing left to join or close.
  stop_.Set();
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
  }
}

void ScriptClassServer::Stop() {
  std::list<std::unique_ptr<Connection>> all;
  {
    std::lock_guard lock(lock_);
    // The shutdown wakes a thread that is blocked reading from its peer; without it the join below
    // could wait for as long as the peer stays connected.
    for (auto& c : connections_) shutdown(c->fd, SHUT_RDWR);
    // The swap leaves the list empty, so a second Stop, such as the destructor's, has nothing to
    // do, and the joins run without holding lock_.
    all.swap(connections_);
  }
  for (auto& c : all) {
    if (c->thread.joinable()) c->thread.join();
    close(c->fd);
  }
}

void ScriptClassServer::Reap() {
  std::lock_guard lock(lock_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    // The thread sets done as its last step, so the join has next to nothing to wait for.
    if ((*it)->done) {
      (*it)->thread.join();
      close((*it)->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void ScriptClassServer::Accept() {
  ReadableFd incoming(listener_);
  // 1 stands for incoming, the second in the list. Any other answer, such as the one for stop_,
  // ends the loop.
  while (WaitAny({&stop_, &incoming}, kInfinite) == 1) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: the listener stays readable, so wait
      // a little instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) WaitAny({&stop_}, 100);
      continue;
    }
    // Ended connections are cleared before the count is tested, so that they do not take places
    // from a new peer.
    Reap();
    std::lock_guard lock(lock_);
    if (connections_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    try {
      // The thread holds a plain pointer. It stays good when the unique_ptr moves into the list,
      // because the Connection itself does not move, and both Reap and Stop join the thread before
      // they destroy it.
      connection->thread = std::thread([this, c = connection.get()] {
        Serve(*c);
        // The peer sees the end now; the descriptor stays until the
        // connection is reaped, so that Stop never reaches a reused one.
        shutdown(c->fd, SHUT_RDWR);
        c->done = true;
      });
    } catch (const std::system_error&) {
      close(fd);
      continue;
    }
    connections_.push_back(std::move(connection));
  }
}

void ScriptClassServer::Serve(Connection& connection) {
  const int fd = connection.fd;
  PeerCredentials peer;
  if (!ReadPeerCredentials(fd, peer) || !PeerAdmitted(peer, AdministratorsGroup())) {
    Reply(fd, RemoteStatus::Refused);
    return;
  }
  if (!Reply(fd, RemoteStatus::Ok)) return;

  // The objects belong to this thread alone, so the map needs no lock, and they are destroyed on
  // every way out of the function.
  std::map<std::uint32_t, std::unique_ptr<ScriptClassObject>> objects;
  std::uint32_t next_id = 1;
  std::vector<std::uint8_t> payload;
  while (ReadFrame(fd, payload)) {
    const std::optional<RemoteRequest> request = DecodeRequest(payload);
    if (!request) return;
    RemoteStatus status = RemoteStatus::Ok;
    RemoteValue result;
    ScriptClassObject* object = nullptr;
    // An unknown id leaves object null, and the cases below answer that with NoSuchObject.
    if (request->op != RemoteOp::Create) {
      const auto found = objects.find(request->object);
      if (found != objects.end()) object = found->second.get();
    }
    switch (request->op) {
      case RemoteOp::Create: {
        if (request->arguments.size() != 1 || request->arguments[0].kind != RemoteValue::Kind::String) {
          status = RemoteStatus::BadArguments;
          break;
        }
        if (objects.size() >= kMaxObjects) {
          status = RemoteStatus::TooManyObjects;
          break;
        }
        // revoked_ is read for each Create: after Revoke an open connection can still use the
        // objects it has, but a new one is answered with NoSuchClass.
        std::unique_ptr<ScriptClassObject> made =
            revoked_ ? nullptr : CreateScriptClassObject(request->arguments[0].text, engine_);
        if (!made) {
          status = RemoteStatus::NoSuchClass;
          break;
        }
        // Ids are not used again on one connection; 0 is never one.
        if (next_id == 0) {
          // After id 4294967295 the counter wraps to 0 and stays there, so every later Create on
          // this connection is refused.
          status = RemoteStatus::TooManyObjects;
          break;
        }
        // Ids from 2147483648 up go out as negative numbers with the same 32 bits.
        result = RemoteValue::Int(static_cast<std::int32_t>(next_id));
        objects.emplace(next_id++, std::move(made));
        break;
      }
      case RemoteOp::Get:
        if (!object) status = RemoteStatus::NoSuchObject;
        else if (!request->arguments.empty()) status = RemoteStatus::BadArguments;
        else status = object->Get(request->dispid, result);
        break;
      case RemoteOp::Put:
        if (!object) status = RemoteStatus::NoSuchObject;
        else if (request->arguments.size() != 1) status = RemoteStatus::BadArguments;
        else status = object->Put(request->dispid, request->arguments[0]);
        break;
      case RemoteOp::Invoke:
        status = object ? object->Invoke(request->dispid, request->arguments, result) : RemoteStatus::NoSuchObject;
        break;
      case RemoteOp::Release:
        if (!object) status = RemoteStatus::NoSuchObject;
        else objects.erase(request->object);
        break;
    }
    // An object may have set a result before it failed; the peer gets the status without it.
    if (status != RemoteStatus::Ok) result = {};
    if (!Reply(fd, status, std::move(result))) return;
  }
}

}  // namespace tovra
