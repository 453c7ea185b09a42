// tovra-send as a program, sending to a socket of the test's own.
#include "outside/qpm/wire_format.h"
#include "platform/little_endian.h"
#include "test_support/run_program.h"
#include "tools/tovra-send/send_options.h"
#include "tools/tovra-send/transmission_builder.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tovra;

namespace {

class Sending : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int buffer = 8 << 20, on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);  // when each datagram came
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    to_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  void TearDown() override { close(fd_); }

  // Every datagram of the type that came, as "c<offset>" (control),
  // "d<number>:<bytes>" and "e"; a high-speed packet as
  // "h<number>/<pass>:<payload bytes>". When each end came goes to ends_,
  // each datagram's UDP payload bytes to sizes_.
  std::vector<std::string> Received(std::uint16_t type = 2) {
    std::vector<std::string> out;
    std::vector<std::uint8_t> buffer(70000);
    pollfd p{fd_, POLLIN, 0};
    ends_.clear();
    sizes_.clear();
    while (poll(&p, 1, 200) > 0) {
      iovec piece{buffer.data(), buffer.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr m{};
      m.msg_iov = &piece;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      const ssize_t n = recvmsg(fd_, &m, 0);
      sizes_.push_back(static_cast<std::size_t>(n));
      timespec came{};
      if (const cmsghdr* c = CMSG_FIRSTHDR(&m); c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        std::memcpy(&came, CMSG_DATA(c), sizeof came);
      }
      auto d = qpm::ReadDatagram({buffer.data(), static_cast<std::size_t>(n)});
      if (!d) {
        out.push_back("?");
        continue;
      }
      EXPECT_EQ(d->type, type);
      std::string line(1, "?cde"[static_cast<int>(d->kind)]);
      if (d->kind == qpm::Kind::kEnd) ends_.push_back(std::chrono::seconds(came.tv_sec) + std::chrono::nanoseconds(came.tv_nsec));
      if (d->kind == qpm::Kind::kControl) line += std::to_string(d->offset);
      if (d->kind == qpm::Kind::kData && type == 69 && d->body.size() >= 16) {
        char text[40];
        std::snprintf(text, sizeof text, "h%u/%u:%u", LoadU32(d->body.data() + 8), unsigned{d->body[12]},
                      unsigned{LoadU16(d->body.data() + 14)});
        line = text;
      } else if (d->kind == qpm::Kind::kData) {
        line += std::to_string(LoadU64(d->body.data())) + ":" + std::to_string(d->body.size() - 8);
      }
      out.push_back(line);
    }
    return out;
  }

  test::TempDir dir_;
  int fd_ = -1;
  std::string to_;
  std::vector<std::chrono::nanoseconds> ends_;  // when each end datagram came, by the socket's clock
  std::vector<std::size_t> sizes_;
};

// The end comes seven times, spread out: a receiver whose socket is full at
// the end of the data, and loses what comes for a while, still hears one.
TEST_F(Sending, EachCycleSendsItsControlThenItsPacketsAndTheEndComesSevenTimesSpreadOut) {
  test::WriteText(dir_ / "a.txt", std::string(1500, 'a'));
  test::WriteText(dir_ / "b.txt", std::string(10, 'b'));
  const test::ProgramRun r =
      test::RunBuilt("tovra-send", {"--to", to_, "--repeat", "2", "--drop", "1,4", dir_ / "a.txt", dir_ / "b.txt"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress bar off a terminal
  EXPECT_NE(r.out.find(": 2 files, 6 packets in 2 cycles, 4 sent, 2 dropped\n"), std::string::npos) << r.out;
  // A whole packet: 1448 bytes, its datagram 1472, one 1500-byte frame.
  EXPECT_EQ(Received(), (std::vector<std::string>{"c0", "c0", "c0", "d0:1448", "d2:10", "c0", "c0", "c0", "d3:1448",
                                                  "d5:10", "e", "e", "e", "e", "e", "e", "e"}));
  // Each gap at least twice the one before, from 10 ms: the last copy at
  // least 630 ms after the first (a sleep never ends early).
  ASSERT_EQ(ends_.size(), 7u);
  for (std::size_t i = 1; i < ends_.size(); ++i) {
    EXPECT_GE(ends_[i] - ends_[0], std::chrono::milliseconds(10 * ((1 << i) - 1))) << "copy " << i;
  }
}

TEST_F(Sending, AFragmentOfTheControlMessageFollowsEvery16thDataPacketAtFirstThenEvery256th) {
  // 600 packets: the control message after every 16th packet handled up to
  // the 256th (the message's one fragment 256 times its length), then after
  // the 512th; dropped packets counted too.
  test::WriteText(dir_ / "big.bin", std::string(600 * send::kBytesPerPacket, 'x'));
  const test::ProgramRun r = test::RunBuilt("tovra-send", {"--to", to_, "--rate", "0", "--drop", "255,300", dir_ / "big.bin"});
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> runs;  // the data packets between control datagrams counted
  int data = 0;
  for (const std::string& line : Received()) {
    if (line[0] == 'd') {
      ++data;
      continue;
    }
    if (data > 0) runs.push_back(std::to_string(data) + " data");
    data = 0;
    runs.push_back(line);
  }
  std::vector<std::string> expected = {"c0", "c0", "c0"};
  for (int i = 0; i < 15; ++i) expected.insert(expected.end(), {"16 data", "c0"});
  expected.insert(expected.end(), {"15 data", "c0", "255 data", "c0", "88 data", "e", "e", "e", "e", "e", "e", "e"});
  EXPECT_EQ(runs, expected);
}

// 1472 bytes of UDP payload fit one 1500-byte IPv4 frame: a datagram
// larger than that is cut into IP fragments, and losing any one of them
// loses it all.
TEST_F(Sending, EveryDatagramFitsOneFrameAndAWholeDataPacketFillsIt) {
  test::WriteText(dir_ / "a.bin", std::string(3 * send::kBytesPerPacket, 'a'));
  const test::ProgramRun r =
      test::RunBuilt("tovra-send", {"--to", to_, "--steps", "100=" + std::string(2500, 's'), dir_ / "a.bin"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::vector<std::string> lines = Received();
  ASSERT_EQ(lines.size(), sizes_.size());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "c2048"), lines.end()) << "a control message of three fragments";
  int data = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(sizes_[i], 1472u) << lines[i];
    if (lines[i][0] == 'd') {
      ++data;
      EXPECT_EQ(sizes_[i], 1472u) << lines[i];
    }
  }
  EXPECT_EQ(data, 3);
}

TEST_F(Sending, AHighSpeedTransmissionSendsEachPassAsItsPackets) {
  test::WriteText(dir_ / "a.txt", std::string(2500, 'a'));
  const test::ProgramRun r = test::RunBuilt("tovra-send", {"--to", to_, "--type", "69", "--repeat", "2", "--drop", "1",
                                                           "--stations", "100-200", "--addressed", "150",
                                                           dir_ / "a.txt"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find(": 1 files, 6 packets in 2 cycles, 4 sent, 2 dropped\n"), std::string::npos) << r.out;
  // P = 1008: 3 data packets after the one control packet (213 bytes of
  // stream: the header, the marker, the range and its 13-byte bitmap).
  EXPECT_EQ(Received(69), (std::vector<std::string>{"h1/1:213", "h2/1:1008", "h4/1:484", "h1/2:213", "h2/2:1008",
                                                    "h4/2:484", "e", "e", "e", "e", "e", "e", "e"}));
}

// Two groups of 10 data and 2 parity packets: their packets take turns on
// the wire, unless --interleave 1 asks for the plain order; --drop goes by
// number whatever the order, and the last packet goes last.
TEST_F(Sending, TheGroupsOfAFileInTheErrorCorrectionFormTakeTurns) {
  test::WriteText(dir_ / "a.bin", std::string(15000, 'a'));
  const auto data = [this] {
    std::vector<std::string> out;
    for (const std::string& line : Received()) {
      if (line[0] == 'd') out.push_back(line.substr(1, line.find(':') - 1));
    }
    return out;
  };
  const auto numbers = [](std::initializer_list<int> list) {
    std::vector<std::string> out;
    for (int n : list) out.push_back(std::to_string(n));
    return out;
  };
  test::ProgramRun r = test::RunBuilt("tovra-send", {"--to", to_, "--fec", "1002", "--drop", "1,12", dir_ / "a.bin"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(data(), numbers({0, 13, 2, 14, 3, 15, 4, 16, 5, 17, 6, 18, 7, 19, 8, 20, 9, 21, 10, 22, 11, 23}));
  r = test::RunBuilt("tovra-send", {"--to", to_, "--fec", "1002", "--interleave", "1", dir_ / "a.bin"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(data(), numbers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
  r = test::RunBuilt("tovra-send", {"--to", to_, "--type", "69", "--fec", "1002", dir_ / "a.bin"});
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> hs;
  for (const std::string& line : Received(69)) {
    if (line[0] == 'h' && line.rfind("h1/", 0) != 0) hs.push_back(line.substr(1, line.find('/') - 1));
  }
  // Packet 1 is the control packet; data packet i is number i + 2.
  EXPECT_EQ(hs, numbers({2, 14, 3, 15, 4, 16, 5, 17, 6, 18, 7, 19, 8, 20, 9, 21, 10, 22, 11, 23, 12, 24, 13, 25}));
}

// Three files of one group of 10 data and 2 parity packets each, at a depth
// of 2: the first two files' groups take turns on the wire, the third's
// goes after them, the data of all three before any parity, and the
// transmission's last packet goes last.
TEST_F(Sending, TheGroupsOfSmallFilesTakeTurnsAcrossFiles) {
  std::vector<std::string> files;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    test::WriteText(dir_ / name, std::string(5000, name[0]));
    files.push_back(dir_ / name);
  }
  std::vector<std::string> args = {"--to", to_, "--fec", "1002", "--interleave", "2"};
  args.insert(args.end(), files.begin(), files.end());
  const test::ProgramRun r = test::RunBuilt("tovra-send", args);
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> data;
  for (const std::string& line : Received()) {
    if (line[0] == 'd') data.push_back(line.substr(1));
  }
  std::vector<std::string> expected;
  const auto turns = [&](int from, int to) {
    for (int p = from; p < to; ++p) {
      for (int file = 0; file < 2; ++file) expected.push_back(std::to_string(12 * file + p) + ":1448");
    }
  };
  const auto third = [&](int from, int to) {
    for (int p = from; p < to; ++p) expected.push_back(std::to_string(24 + p) + ":1448");
  };
  turns(0, 10);
  third(0, 10);
  turns(10, 12);
  third(10, 12);
  EXPECT_EQ(data, expected);
}

TEST_F(Sending, ErrorsAndUsage) {
  test::ProgramRun r = test::RunBuilt("tovra-send", {});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err, "tovra-send: no file to send\n" + std::string(send::kSendUsage));
  EXPECT_EQ(r.out, "");
  // Asked for, the usage goes to stdout; a fault is one line naming it, then the usage.
  for (const char* help : {"--help", "-h"}) {
    r = test::RunBuilt("tovra-send", {help});
    EXPECT_EQ(r.exit, 0) << help;
    EXPECT_EQ(r.out, send::kSendUsage) << help;
    EXPECT_EQ(r.err, "") << help;
  }
  r = test::RunBuilt("tovra-send", {"--colour=red", dir_ / "a.txt"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err, "tovra-send: unknown option --colour\n" + std::string(send::kSendUsage));
  r = test::RunBuilt("tovra-send", {"--to", to_, dir_ / "missing"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "tovra-send: " + (dir_ / "missing") + ": No such file or directory\n");
  EXPECT_TRUE(Received().empty());
}

}  // namespace
