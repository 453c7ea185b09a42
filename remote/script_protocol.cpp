/*
 * Turns requests and replies into byte payloads and back, and moves the payloads over a stream
 * socket as length-prefixed frames. Writer appends fields and Reader takes them off in the same
 * order, so the two must change together, as must each Encode and Decode pair. Reader remembers a
 * failure, which lets the decoders read several fields and check once. Integers are built by
 * shifts, so the byte order does not depend on the machine.
 */
#include "remote/script_protocol.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tovra {
namespace {

class Writer {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  // Lowest byte first: 300 is 0x12C and goes out as 2C 01 00 00.
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Value(const RemoteValue& v) {
    U8(static_cast<std::uint8_t>(v.kind));
    if (v.kind == RemoteValue::Kind::Int) U32(static_cast<std::uint32_t>(v.number));
    if (v.kind == RemoteValue::Kind::String) {
      U32(static_cast<std::uint32_t>(v.text.size()));
      bytes_.insert(bytes_.end(), v.text.begin(), v.text.end());
    }
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Every read checks what is left first; a failed read leaves ok() false.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // Also false after a failed read; the decoders use it to refuse leftover bytes.
  bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return bytes_[at_++];
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[at_++]) << (8 * i);
    return v;
  }
  RemoteValue Value() {
    RemoteValue v;
    const std::uint8_t kind = U8();
    switch (kind) {
      case static_cast<std::uint8_t>(RemoteValue::Kind::Empty):
      case static_cast<std::uint8_t>(RemoteValue::Kind::Null):
        v.kind = static_cast<RemoteValue::Kind>(kind);
        break;
      case static_cast<std::uint8_t>(RemoteValue::Kind::Int):
        v.kind = RemoteValue::Kind::Int;
        v.number = static_cast<std::int32_t>(U32());
        break;
      case static_cast<std::uint8_t>(RemoteValue::Kind::String): {
        v.kind = RemoteValue::Kind::String;
        const std::uint32_t length = U32();
        if (Need(length)) {
          v.text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), length);
          at_ += length;
        }
        break;
      }
      default:
        // An unknown kind has no known length, so nothing after it could be read.
        ok_ = false;
    }
    return v;
  }

 private:
  bool Need(std::size_t n) {
    // at_ never passes the size, so the subtraction cannot wrap. With 3 bytes left Need(4) fails
    // for good: even a one-byte read after it fails.
    if (ok_ && bytes_.size() - at_ >= n) return true;
    ok_ = false;
    return false;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

bool KnownOp(std::uint8_t op) {
  return op >= static_cast<std::uint8_t>(RemoteOp::Create) && op <= static_cast<std::uint8_t>(RemoteOp::Release);
}

// Leaves out the client's own answers (100 to 102), so a reply carrying one of them counts as
// malformed.
bool KnownStatus(std::int32_t s) {
  return (s >= static_cast<std::int32_t>(RemoteStatus::Ok) && s <= static_cast<std::int32_t>(RemoteStatus::OutOfMemory));
}

// The whole buffer, through short writes and signals.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a vanished peer a failed send, not a SIGPIPE, which by default ends the
    // process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the peer's orderly end of the stream, a failure here because bytes are still due.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A Release of object 7 takes ten bytes: 05, then 07 00 00 00, four zero bytes of dispatch id and
// a count of 0.
std::vector<std::uint8_t> EncodeRequest(const RemoteRequest& request) {
  Writer w;
  w.U8(static_cast<std::uint8_t>(request.op));
  w.U32(request.object);
  w.U32(request.dispid);
  w.U8(static_cast<std::uint8_t>(request.arguments.size()));
  for (const RemoteValue& v : request.arguments) w.Value(v);
  return w.Take();
}

std::vector<std::uint8_t> EncodeReply(const RemoteReply& reply) {
  Writer w;
  w.U32(static_cast<std::uint32_t>(reply.status));
  w.Value(reply.result);
  return w.Take();
}

std::optional<RemoteRequest> DecodeRequest(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  RemoteRequest request;
  const std::uint8_t op = r.U8();
  request.object = r.U32();
  request.dispid = r.U32();
  const std::uint8_t count = r.U8();
  // op is checked while still a plain byte, before the cast to RemoteOp.
  if (!r.ok() || !KnownOp(op) || count > kMaxArguments) return std::nullopt;
  request.op = static_cast<RemoteOp>(op);
  for (std::uint8_t i = 0; i < count && r.ok(); ++i) request.arguments.push_back(r.Value());
  if (!r.AtEnd()) return std::nullopt;
  return request;
}

std::optional<RemoteReply> DecodeReply(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  RemoteReply reply;
  const auto status = static_cast<std::int32_t>(r.U32());
  reply.result = r.Value();
  if (!r.AtEnd() || !KnownStatus(status)) return std::nullopt;
  reply.status = static_cast<RemoteStatus>(status);
  return reply;
}

bool WriteFrame(int fd, std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxFramePayload) return false;
  std::uint8_t length[4];
  for (int i = 0; i < 4; ++i) length[i] = static_cast<std::uint8_t>(payload.size() >> (8 * i));
  return WriteAll(fd, length, sizeof length) && WriteAll(fd, payload.data(), payload.size());
}

bool ReadFrame(int fd, std::vector<std::uint8_t>& payload) {
  std::uint8_t length[4];
  if (!ReadAll(fd, length, sizeof length)) return false;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(length[i]) << (8 * i);
  // Tested before the resize, so a stated length cannot grow the buffer past kMaxFramePayload. A
  // length of 0 passes and gives an empty payload, which the decoders then refuse.
  if (size > kMaxFramePayload) return false;
  payload.resize(size);
  return ReadAll(fd, payload.data(), size);
}

}  // namespace tovra
