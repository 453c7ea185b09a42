// A sender that tries to make the station deaf to the others: floods of
// first control fragments of the largest messages, every reception slot held
// by announcements it keeps alive, and announcements the receiver refuses,
// thousands of them. After each (bounded in count and time, to 127.0.0.1) a
// normal sender's file lands within 15 s, and the station's memory and its
// log files grow only within their bounds.
#include "tests/faults/fault_station.h"

#include "outside/qpm/router.h"
#include "outside/qpm/wire_format.h"
#include "platform/little_endian.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/sender.h"
#include "tools/tovra-send/transmission_builder.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace faults;
namespace fs = std::filesystem;
namespace qpm = tovra::qpm;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kMB = 1u << 20;
constexpr auto kLands = std::chrono::seconds(15);

class DeafStation : public FaultStation {
 protected:
  void SetUp() override {
    FaultStation::SetUp();
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket_, 0);
    const std::size_t colon = to_.find(':');
    at_.sin_family = AF_INET;
    at_.sin_port = htons(static_cast<std::uint16_t>(std::stoul(to_.substr(colon + 1))));
    inet_pton(AF_INET, to_.substr(0, colon).c_str(), &at_.sin_addr);
  }
  void TearDown() override {
    if (socket_ >= 0) close(socket_);
    FaultStation::TearDown();
  }

  void Raw(const Bytes& d) {
    // A full socket buffer of the station's drops it, as the network would.
    sendto(socket_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&at_), sizeof at_);
  }

  // The station's resident memory (statm's second field, in pages).
  std::uint64_t Memory() const {
    std::ifstream in("/proc/" + std::to_string(station_.Pid()) + "/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) throw std::runtime_error("no statm for the station");
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  }
  std::uint64_t LogBytes() const {
    std::uint64_t n = 0;
    std::error_code ec;
    for (const std::string& f : {LogPath(), home_.home() + "/log/diagnostic.log"}) {
      if (fs::exists(f, ec)) n += fs::file_size(f, ec);
    }
    return n;
  }

  // A normal sender's file of size bytes, sent whole: true when it landed
  // byte for byte within kLands of its sending.
  bool NormalFileLands(const std::string& name, std::size_t size) {
    const std::string source = SourceFile(name, size);
    const auto start = Clock::now();
    SendFiles({{source, name}}, {"--rate", "20000000"});
    const std::string landed = Folder() + "/recv/" + name;
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(kLands - (Clock::now() - start));
    return WaitUntil([&] { return fs::exists(landed) && tovra::test::ReadText(landed) == tovra::test::ReadText(source); },
                     std::max(left, std::chrono::seconds(1)));
  }

  // The control record of a small file as tovra-send builds it.
  Bytes Record(const std::string& name, std::size_t size) {
    std::vector<std::string> args = {"--to", to_, "--rate", "0", SourceFile(name, size)};
    std::string error;
    const std::optional<tovra::send::SendOptions> o = tovra::send::ParseSendOptions(args, &error);
    if (!o) throw std::runtime_error("options: " + error);
    const std::optional<tovra::send::Transmission> t = tovra::send::BuildTransmission(*o, &error);
    if (!t) throw std::runtime_error("transmission: " + error);
    return t->record;
  }

  int socket_ = -1;
  sockaddr_in at_{};
};

// The first fragments of thousands of 16 MiB messages, in fragments of 256
// bytes and of 1 byte: each costs what it brings, or is refused.
TEST_P(DeafStation, FirstFragmentsOfTheLargestMessagesLeaveItHearing) {
  StartStation();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(NormalFileLands("warm.bin", 64 * 1024));  // what the receivers need is loaded
  const std::uint64_t memory = Memory(), logs = LogBytes();
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::uint32_t fragment = i % 2 ? 256 : 1;
    Bytes d = qpm::HeaderBytes(qpm::Kind::kControl, 2, {50000 + i, 1});
    for (const std::uint32_t v : {qpm::kMaxControlMessage, fragment, 0u}) {
      d.resize(d.size() + 4);
      tovra::StoreU32(d.data() + d.size() - 4, v);
    }
    d.resize(d.size() + fragment, 'f');
    Raw(d);
  }
  EXPECT_TRUE(NormalFileLands("normal.bin", 2 * kMB));
  EXPECT_LT(Memory() - std::min(Memory(), memory), 64 * kMB);
  EXPECT_LT(LogBytes() - logs, 64 * 1024u);
}

// Every slot held by an announcement that one data datagram now and then
// keeps alive: the normal sending takes the slot of the one idle longest.
TEST_P(DeafStation, ReceptionsKeptAliveInEverySlotGiveWayToANewSending) {
  StartStation();
  if (HasFatalFailure()) return;
  const Bytes record = Record("held.bin", 200 * 1024);  // 200 packets: one never completes it
  const Bytes message = qpm::ControlMessageBytes({}, record);
  Bytes packet(8 + 1024, 'h');
  tovra::StoreU64(packet.data(), 1);
  const auto keep_alive = [&] {
    for (std::uint32_t id = 1; id <= qpm::DatagramRouter::kMaxReceptions; ++id) {
      Raw(qpm::DataDatagram(2, {60000 + id, 1}, packet));
    }
  };
  for (std::uint32_t id = 1; id <= qpm::DatagramRouter::kMaxReceptions; ++id) {
    for (const Bytes& d : qpm::ControlDatagrams(2, {60000 + id, 1}, message, 1024)) Raw(d);
  }
  ASSERT_TRUE(WaitUntil([&] {
    keep_alive();
    return fs::exists(ResumePath(60000 + qpm::DatagramRouter::kMaxReceptions)) ||
           TemporaryFiles().size() >= qpm::DatagramRouter::kMaxReceptions;
  })) << "the held receptions did not start";
  keep_alive();
  EXPECT_TRUE(NormalFileLands("normal.bin", 2 * kMB));
  EXPECT_NE(LogText().find("gave way to transmission"), std::string::npos) << LogText();
}

// Ten thousand announcements under new ids whose files pass their cycle:
// each refused by the receiver, and the logs say so in a bounded number of
// lines.
TEST_P(DeafStation, ThousandsOfRefusedStartsLeaveItHearingAndTheLogsBounded) {
  StartStation();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(NormalFileLands("warm.bin", 64 * 1024));
  Bytes record = Record("refused.bin", 4000);
  // The packets of one cycle: none, fewer than the file's.
  for (int i = 0; i < 8; ++i) record[4 + 28 + i] = 0;
  const Bytes message = qpm::ControlMessageBytes({}, record);
  const std::uint64_t logs = LogBytes();
  const auto until = Clock::now() + std::chrono::seconds(10);
  std::uint32_t sent = 0;
  for (std::uint32_t id = 70000; sent < 10000 && Clock::now() < until; ++id, ++sent) {
    for (const Bytes& d : qpm::ControlDatagrams(2, {id, 1}, message, 1024)) Raw(d);
    if (sent % 100 == 99) usleep(100 * 1000);  // about 1,000 a second
  }
  ASSERT_GT(sent, 5000u);
  EXPECT_TRUE(NormalFileLands("normal.bin", 2 * kMB));
  EXPECT_LT(LogBytes() - logs, 512 * 1024u) << sent << " refused";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeafStation, ::testing::Values(TransmissionKinds().front()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
