// The wire form of the service's script classes on the socket
// $TOVRA_RUN/TovraSrv.sock (the station's stand-in for a COM local server).
//
// Every message is a frame: a 32-bit little-endian payload length, then the
// payload, at most kMaxFramePayload bytes. A longer or malformed frame ends
// the connection. The client sends requests, the service answers each with
// one reply, in order; right after accepting a connection the service sends
// one reply of its own (the greeting): kOk when the peer is admitted,
// kRefused before it closes the connection otherwise.
//
// Request payload: op (1 byte), object id (u32), dispatch id (u32),
// argument count (1 byte, at most kMaxArguments), the arguments.
// Reply payload: status (i32), one value (the result).
// Value: kind (1 byte), then for kInt an i32, for kString a u32 length and
// that many bytes; kEmpty and kNull carry nothing.
//
// Create takes the class as its one string argument: the class id in braces
// or a ProgID, compared without regard to ASCII case; its result is the new
// object's id as kInt. Objects belong to their connection and go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra {

inline constexpr std::size_t kMaxFramePayload = 1024 * 1024;
inline constexpr std::size_t kMaxArguments = 8;
// Objects one connection may hold at once.
inline constexpr std::size_t kMaxObjects = 64;
inline constexpr const char* kScriptSocketName = "TovraSrv.sock";

// The classes, their ids and ProgIDs.
inline constexpr const char* kTovraScriptClassId = "{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}";
inline constexpr const char* kTovraScriptProgId = "TovraScript.TovraScript.1";
inline constexpr const char* kTovraScriptIndependentProgId = "TovraScript.TovraScript";
inline constexpr const char* kTovraScript2ClassId = "{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}";
inline constexpr const char* kTovraScript2ProgId = "TovraScriptService.TovraScript2.1";
inline constexpr const char* kTovraScript2IndependentProgId = "TovraScriptService.TovraScript2";

// ITovraScript: properties (Get, Put) and the method Run (Invoke, no arguments).
inline constexpr std::uint32_t kDispScriptFile = 1;
inline constexpr std::uint32_t kDispInitializationString = 2;
inline constexpr std::uint32_t kDispRun = 3;
// ITovraScript2, all methods: RunScriptBlocking (file, init) -> kInt 1 or 0;
// GetExitValue -> kString, kInt or kEmpty; GetErrorMessage -> kString.
inline constexpr std::uint32_t kDispRunScriptBlocking = 1;
inline constexpr std::uint32_t kDispGetExitValue = 2;
inline constexpr std::uint32_t kDispGetErrorMessage = 3;

enum class RemoteOp : std::uint8_t { Create = 1, Get = 2, Put = 3, Invoke = 4, Release = 5 };

enum class RemoteStatus : std::int32_t {
  Ok = 0,
  Refused = 1,         // the peer is neither root nor an administrator
  NoSuchClass = 2,     // unknown class, or the service no longer serves it
  NoSuchObject = 3,
  NoSuchMember = 4,    // no such dispatch id for this op on this class
  BadArguments = 5,    // wrong argument count or kind
  TooManyObjects = 6,  // the connection holds kMaxObjects already
  OutOfMemory = 7,
  // Only the client answers these.
  Unreachable = 100,       // no service listening at the socket
  BrokenConnection = 101,  // the connection ended, or a reply was malformed
  NoAnswer = 102,          // the service did not answer within the client's time-out
};

// A VARIANT of the few kinds the classes exchange.
struct RemoteValue {
  enum class Kind : std::uint8_t { Empty = 0, Int = 1, String = 2, Null = 3 };
  Kind kind = Kind::Empty;
  std::int32_t number = 0;
  std::string text;

  static RemoteValue Int(std::int32_t n) { return {Kind::Int, n, {}}; }
  static RemoteValue String(std::string s) { return {Kind::String, 0, std::move(s)}; }
  static RemoteValue NullString() { return {Kind::Null, 0, {}}; }
  bool operator==(const RemoteValue&) const = default;
};

struct RemoteRequest {
  RemoteOp op = RemoteOp::Create;
  std::uint32_t object = 0;
  std::uint32_t dispid = 0;
  std::vector<RemoteValue> arguments;
};

struct RemoteReply {
  RemoteStatus status = RemoteStatus::Ok;
  RemoteValue result;
};

// Payloads (without the length word). Encoding never fails; a payload over
// kMaxFramePayload is the sender's to refuse.
std::vector<std::uint8_t> EncodeRequest(const RemoteRequest& request);
std::vector<std::uint8_t> EncodeReply(const RemoteReply& reply);
// The whole payload or nothing: an unknown op or kind, a count over
// kMaxArguments, a length past the end or bytes left over fail.
std::optional<RemoteRequest> DecodeRequest(std::span<const std::uint8_t> payload);
std::optional<RemoteReply> DecodeReply(std::span<const std::uint8_t> payload);

// Frames on a stream socket. WriteFrame: false when the payload is too long
// or the peer is gone. ReadFrame: false at the end of the stream, on an
// error, or when the stated length is over kMaxFramePayload (nothing of such
// a frame is read past its length word).
bool WriteFrame(int fd, std::span<const std::uint8_t> payload);
bool ReadFrame(int fd, std::vector<std::uint8_t>& payload);

}  // namespace tovra
