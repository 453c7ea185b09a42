/*
 * Checks the encoding of requests and replies in memory first, then the framing over a connected
 * socket pair. The codec tests compare decoded fields with the sent ones and feed in damaged
 * payloads that must decode to nothing. The framing test is one sequence on a single stream, so
 * its later steps depend on what the earlier ones left unread.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "remote/script_protocol.h"

namespace {

using namespace tovra;
using Bytes = std::vector<std::uint8_t>;

TEST(ScriptProtocolTest, RequestsAndRepliesComeBackAsTheyWereSent) {
  // The samples sit at the edges: the largest object number, a null string and an empty one, text
  // with a zero byte inside, a default value and a full argument list.
  const RemoteRequest requests[] = {
      {RemoteOp::Create, 0, 0, {RemoteValue::String(kTovraScriptProgId)}},
      {RemoteOp::Get, 7, kDispScriptFile, {}},
      {RemoteOp::Put, 0xFFFFFFFF, kDispInitializationString, {RemoteValue::NullString()}},
      {RemoteOp::Invoke, 3, kDispRunScriptBlocking,
       {RemoteValue::String(std::string("a\0b", 3)), RemoteValue::String(""), RemoteValue::Int(-1), RemoteValue{}}},
      {RemoteOp::Invoke, 3, 9, std::vector<RemoteValue>(kMaxArguments, RemoteValue::Int(5))},
      {RemoteOp::Release, 1, 0, {}},
  };
  for (const RemoteRequest& sent : requests) {
    const std::optional<RemoteRequest> got = DecodeRequest(EncodeRequest(sent));
    // ASSERT, not EXPECT, because the next lines read through the optional.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->op, sent.op);
    EXPECT_EQ(got->object, sent.object);
    EXPECT_EQ(got->dispid, sent.dispid);
    EXPECT_EQ(got->arguments, sent.arguments);
  }
  const RemoteReply replies[] = {
      {RemoteStatus::Ok, RemoteValue::Int(INT32_MIN)},
      {RemoteStatus::Refused, {}},
      {RemoteStatus::OutOfMemory, RemoteValue::String(std::string(1000, 'x'))},
  };
  for (const RemoteReply& sent : replies) {
    const std::optional<RemoteReply> got = DecodeReply(EncodeReply(sent));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, sent.status);
    EXPECT_EQ(got->result, sent.result);
  }
}

TEST(ScriptProtocolTest, MalformedPayloadsAreRefusedWhole) {
  // Encodes to 18 bytes: the op at 0, object and dispid in 1 to 8, the argument count at 9, the
  // value kind at 10, the string length in 11 to 14 with its lowest byte first, then "abc". The
  // indexes below rely on this layout.
  const Bytes good = EncodeRequest({RemoteOp::Put, 1, 1, {RemoteValue::String("abc")}});
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes longString = good;
  longString[11] = 4;  // the string's stated length, one past its bytes
  // Setting the top length byte turns 3 into 0xFF000003, which also catches a bounds check that
  // overflows when it adds the length to an offset.
  Bytes hugeString = good;
  hugeString[14] = 0xFF;  // a length near 4 GiB
  Bytes unknownKind = good;
  unknownKind[10] = 9;
  Bytes tooManyArguments = EncodeRequest({RemoteOp::Get, 1, 1, {}});
  tooManyArguments[9] = kMaxArguments + 1;
  // One byte follows for each claimed argument, so the payload does not simply end after its
  // count.
  for (std::size_t i = 0; i <= kMaxArguments; ++i) tooManyArguments.push_back(0);
  struct Case {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"empty", {}},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"bytes left over", trailing},
      {"string past the end", longString},
      {"string length near 4 GiB", hugeString},
      {"unknown value kind", unknownKind},
      {"unknown op 0", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"unknown op 6", Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"too many arguments", tooManyArguments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodeRequest(c.payload));
  }
  const Bytes reply = EncodeReply({RemoteStatus::Ok, RemoteValue::Int(1)});
  Bytes unknownStatus = reply;
  unknownStatus[0] = 55;
  // Unreachable is a real RemoteStatus value, yet a reply that carries it must be refused.
  Bytes clientOnlyStatus = reply;
  clientOnlyStatus[0] = static_cast<std::uint8_t>(RemoteStatus::Unreachable);
  for (const Bytes& payload : {Bytes(reply.begin(), reply.end() - 1), unknownStatus, clientOnlyStatus, Bytes{}})
    EXPECT_FALSE(DecodeReply(payload));
}

class FramePair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fds_[2];
};

TEST_F(FramePair, FramesUpToTheLimitPassAndLongerOnesAreRefused) {
  const Bytes largest(kMaxFramePayload, 0x5A);
  // Writes from a second thread, because a frame larger than the socket buffer blocks its writer
  // until the other end reads.
  std::thread writer([&] {
    EXPECT_TRUE(WriteFrame(fds_[0], largest));
    EXPECT_TRUE(WriteFrame(fds_[0], Bytes{}));
    EXPECT_FALSE(WriteFrame(fds_[0], Bytes(kMaxFramePayload + 1, 0)));
  });
  Bytes got;
  ASSERT_TRUE(ReadFrame(fds_[1], got));
  EXPECT_EQ(got, largest);
  ASSERT_TRUE(ReadFrame(fds_[1], got));
  EXPECT_TRUE(got.empty());
  writer.join();

  // A stated length over the limit is refused at its length word.
  const std::uint32_t over = kMaxFramePayload + 1;
  const std::uint8_t header[] = {static_cast<std::uint8_t>(over), static_cast<std::uint8_t>(over >> 8),
                                 static_cast<std::uint8_t>(over >> 16), static_cast<std::uint8_t>(over >> 24), 'x'};
  ASSERT_EQ(write(fds_[0], header, sizeof header), static_cast<ssize_t>(sizeof header));
  EXPECT_FALSE(ReadFrame(fds_[1], got));
  char next = 0;
  // Only the four length bytes may be gone. Reading 'x' here also shows that the refused oversized
  // write put nothing on the stream.
  EXPECT_EQ(read(fds_[1], &next, 1), 1);
  EXPECT_EQ(next, 'x');

  // A frame cut short by the end of the stream.
  const std::uint8_t cut[] = {5, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(write(fds_[0], cut, sizeof cut), static_cast<ssize_t>(sizeof cut));
  // Ends the stream after two of the five stated bytes; without this ReadFrame would wait for the
  // other three.
  shutdown(fds_[0], SHUT_WR);
  EXPECT_FALSE(ReadFrame(fds_[1], got));
}

}  // namespace
