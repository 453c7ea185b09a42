/*
 * Drives the service's script objects over one Unix-domain stream socket, held in fd_. Connect
 * opens it and reads the greeting; after that each operation builds a RemoteRequest for Call,
 * which writes one frame and reads one reply. A failed exchange closes the socket, and with fd_ at
 * -1 Call answers BrokenConnection until a new Connect succeeds.
 */
#include "remote/script_client.h"

#include <cerrno>
#include <cstring>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/home.h"

namespace tovra {

namespace {

// A receive or send that the socket's time-out ended.
bool TimedOut() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

std::string ScriptSocketPath() { return RunDir() + "/" + kScriptSocketName; }

ScriptClient::~ScriptClient() { Close(); }

void ScriptClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 here a second Close, such as the destructor's, cannot close a descriptor number that
  // has since been reused.
  fd_ = -1;
}

RemoteStatus ScriptClient::Connect(const std::string& socketPath) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating null that address{} supplies: with a 108-byte
  // sun_path, at most 107 bytes.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return RemoteStatus::Unreachable;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return RemoteStatus::Unreachable;
  if (timeout_.count() > 0) {
    // Every receive and send of this connection gives up after the time-out.
    timeval limit{};
    // 1500 ms becomes 1 s and 500000 us; a time-out of 0 skips this and leaves the socket
    // blocking.
    limit.tv_sec = static_cast<time_t>(timeout_.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(timeout_.count() % 1000 * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return RemoteStatus::Unreachable;
  }
  std::vector<std::uint8_t> payload;
  std::optional<RemoteReply> greeting;
  // An end of stream or an undecodable greeting sets no errno, so a leftover EAGAIN would pass for
  // a time-out.
  errno = 0;
  if (!ReadFrame(fd_, payload) || !(greeting = DecodeReply(payload))) {
    // Read before Close, since ::close may change errno.
    const bool timed_out = TimedOut();
    Close();
    return timed_out ? RemoteStatus::NoAnswer : RemoteStatus::Unreachable;
  }
  if (greeting->status != RemoteStatus::Ok) Close();
  return greeting->status;
}

RemoteStatus ScriptClient::Call(const RemoteRequest& request, RemoteValue* result) {
  if (fd_ < 0) return RemoteStatus::BrokenConnection;
  std::vector<std::uint8_t> payload;
  std::optional<RemoteReply> reply;
  errno = 0;
  // Any failure gives up the connection: replies carry no request number, so a late one would be
  // taken for the answer to the next request.
  if (!WriteFrame(fd_, EncodeRequest(request)) || !ReadFrame(fd_, payload) || !(reply = DecodeReply(payload))) {
    const bool timed_out = TimedOut();
    Close();
    return timed_out ? RemoteStatus::NoAnswer : RemoteStatus::BrokenConnection;
  }
  if (result) *result = std::move(reply->result);
  return reply->status;
}

RemoteStatus ScriptClient::Create(std::string_view classOrProgId, ScriptObject& object) {
  object = {};
  RemoteValue id;
  const RemoteStatus status =
      Call({RemoteOp::Create, 0, 0, {RemoteValue::String(std::string(classOrProgId))}}, &id);
  if (status == RemoteStatus::Ok) {
    if (id.kind != RemoteValue::Kind::Int || id.number == 0) return RemoteStatus::BrokenConnection;
    object.id = static_cast<std::uint32_t>(id.number);
  }
  return status;
}

RemoteStatus ScriptClient::Get(ScriptObject object, std::uint32_t dispid, RemoteValue& value) {
  return Call({RemoteOp::Get, object.id, dispid, {}}, &value);
}

RemoteStatus ScriptClient::Put(ScriptObject object, std::uint32_t dispid, const RemoteValue& value) {
  return Call({RemoteOp::Put, object.id, dispid, {value}}, nullptr);
}

RemoteStatus ScriptClient::Invoke(ScriptObject object, std::uint32_t dispid, std::span<const RemoteValue> arguments,
                                  RemoteValue& result) {
  // Refused before sending, because DecodeRequest rejects such a request whole; the connection
  // stays usable.
  if (arguments.size() > kMaxArguments) return RemoteStatus::BadArguments;
  return Call({RemoteOp::Invoke, object.id, dispid, {arguments.begin(), arguments.end()}}, &result);
}

RemoteStatus ScriptClient::Release(ScriptObject object) { return Call({RemoteOp::Release, object.id, 0, {}}, nullptr); }

// Each step runs only while status is Ok, so the first failure is the answer. SetTimeout comes
// before Connect, which applies it to the socket. The script object needs no Release: it goes when
// the client's destructor closes the connection.
RemoteStatus RunScriptInService(const std::string& scriptFile, const std::string& initialization,
                                const std::string& socketPath, std::chrono::milliseconds timeout) {
  ScriptClient client;
  client.SetTimeout(timeout);
  ScriptObject script;
  RemoteValue ignored;
  RemoteStatus status = client.Connect(socketPath);
  if (status == RemoteStatus::Ok) status = client.Create(kTovraScriptProgId, script);
  if (status == RemoteStatus::Ok) status = client.Put(script, kDispScriptFile, RemoteValue::String(scriptFile));
  if (status == RemoteStatus::Ok)
    status = client.Put(script, kDispInitializationString, RemoteValue::String(initialization));
  if (status == RemoteStatus::Ok) status = client.Invoke(script, kDispRun, {}, ignored);
  return status;
}

}  // namespace tovra
