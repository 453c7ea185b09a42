// Batched reads on a local datagram socket pair, which, unlike UDP over
// IPv4, also carries datagrams longer than the largest one of ours.
#include "outside/qpm/datagram_batch.h"

#include <gtest/gtest.h>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives each test a connected socket pair: fds_[0] sends and batch_ reads fds_[1]. Everything runs
// on one thread, so a test queues its datagrams first, then calls Receive and looks at Datagrams()
// and PassedOver().
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking, so that a Receive with nothing queued comes back instead of hanging the test.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_), 0);
    // 8 MiB each way, because a test's datagrams wait in the socket until the first read, and a
    // non-blocking send fails when there is no room. The kernel may grant less.
    const int room = 8 << 20;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Send(const Bytes& d) { ASSERT_EQ(send(fds_[0], d.data(), d.size(), 0), static_cast<ssize_t>(d.size())); }
  static Bytes Data(std::uint32_t id, const std::string& text) {
    return DataDatagram(2, {id, 1}, Bytes(text.begin(), text.end()));
  }
  // "<id> <body>" for each datagram the last read took.
  std::vector<std::string> Read() {
    std::vector<std::string> out;
    for (const Datagram& d : batch_.Datagrams()) {
      out.push_back(std::to_string(d.key.transmission_id) + " " + std::string(d.body.begin(), d.body.end()));
    }
    return out;
  }

  // TearDown also runs when SetUp failed; closing -1 then only returns an error.
  int fds_[2] = {-1, -1};
  DatagramBatch batch_;
};

TEST_F(Batch, DatagramsThatDoNotReadArePassedOverAndTheOthersKeepTheirOrder) {
  // The text alone is kMaxDatagram bytes, so the header takes the whole past the limit.
  Bytes oversized = Data(9, std::string(kMaxDatagram, 'o'));  // a whole header, too long a datagram
  Bytes wrong_version = Data(8, "v");
  wrong_version[4] = 0xEE;  // no version of ours
  Send(Data(1, "first"));
  Send(Bytes{'T', 'V', 'R'});  // short of a header
  Send(oversized);
  Send(Data(2, "second"));
  // An empty datagram is still one message, not an end of stream, so it counts among the seven.
  Send(Bytes{});
  Send(wrong_version);
  Send(Data(1, "third"));
  // The result counts what was taken off the socket, readable or not: 3 read and 4 passed over.
  EXPECT_EQ(batch_.Receive(fds_[1]), 7u);
  EXPECT_EQ(Read(), (std::vector<std::string>{"1 first", "2 second", "1 third"}));
  EXPECT_EQ(batch_.PassedOver().size(), 4u) << "each passed over is told, for its count";
  EXPECT_EQ(batch_.Receive(fds_[1]), 0u);  // nothing waits
  EXPECT_TRUE(batch_.Datagrams().empty());
}

TEST_F(Batch, AReadTakesABatchAtMostAndTheRestWaitsForTheNext) {
  for (std::uint32_t i = 0; i < DatagramBatch::kCapacity + 3; ++i) Send(Data(i, "p"));
  EXPECT_EQ(batch_.Receive(fds_[1]), DatagramBatch::kCapacity);
  // Ids start at 0, so with a capacity of N this read ends at N - 1 and the next one holds N to N
  // + 2.
  EXPECT_EQ(Read().front(), "0 p");
  EXPECT_EQ(Read().back(), std::to_string(DatagramBatch::kCapacity - 1) + " p");
  EXPECT_EQ(batch_.Receive(fds_[1]), 3u);
  EXPECT_EQ(Read(), (std::vector<std::string>{std::to_string(DatagramBatch::kCapacity) + " p",
                                              std::to_string(DatagramBatch::kCapacity + 1) + " p",
                                              std::to_string(DatagramBatch::kCapacity + 2) + " p"}));
}

// Over UDP each datagram names its sender, for the lines about refused ones.
TEST(BatchOverUdp, EachDatagramNamesItsSender) {
  const int in = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(in, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  // The bind to port 0 let the kernel pick a free port; this writes it into at, which then serves
  // as the destination.
  ASSERT_EQ(getsockname(in, reinterpret_cast<sockaddr*>(&at), &length), 0);
  const Bytes good = DataDatagram(2, {1, 1}, Bytes(8, 0)), junk = {'x', 'y'};
  for (const Bytes* b : {&good, &junk}) {
    ASSERT_EQ(sendto(out, b->data(), b->size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at),
              static_cast<ssize_t>(b->size()));
  }
  DatagramBatch batch;
  const std::size_t got = batch.Receive(in);  // loopback queued both before sendto returned
  // Closed before the assertions, since a failing one leaves the test at once. The batch keeps its
  // results without the sockets.
  close(in);
  close(out);
  ASSERT_EQ(got, 2u);
  ASSERT_EQ(batch.Datagrams().size(), 1u);
  // The source is held in network byte order, hence htonl on the expected side.
  EXPECT_EQ(batch.Datagrams()[0].source, htonl(INADDR_LOOPBACK));
  ASSERT_EQ(batch.PassedOver().size(), 1u);
  EXPECT_EQ(batch.PassedOver()[0], htonl(INADDR_LOOPBACK));
}

}  // namespace
