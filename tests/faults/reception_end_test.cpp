// What a sending leaves behind once it is over, end to end: a sending that
// lost packets ends at its end datagram, not at its receiver's idle time,
// and so does one whose data tail and first end datagrams were lost, at a
// later end datagram, for both receiver types; and after a large reception
// the station's memory goes back to near what it was before it.
#include "tests/faults/fault_station.h"

#include "outside/qpm/wire_format.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace faults;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMB = 1u << 20;

// Stands between tovra-send and the station as a receive socket that
// overflows at the end of the data does: it passes every datagram on at
// once but the end datagrams, of which it loses the first kLost (as many as
// the sender once sent, 40 ms apart) and keeps the later ones, until
// PassLastEnd sends the last of them on.
class EndLosingRelay {
 public:
  static constexpr int kLost = 3;

  explicit EndLosingRelay(unsigned station_port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int buffer = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("relay: bind");
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    station_ = a;
    station_.sin_port = htons(static_cast<std::uint16_t>(station_port));
    thread_ = std::thread([this] { Run(); });
  }
  ~EndLosingRelay() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The end datagrams that came after the lost ones.
  std::size_t Kept() {
    std::lock_guard<std::mutex> lock(mu_);
    return kept_.size();
  }
  void PassLastEnd() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!kept_.empty()) Pass(kept_.back());
  }

 private:
  void Run() {
    std::vector<std::uint8_t> buffer(70000);
    pollfd p{fd_, POLLIN, 0};
    while (!stop_) {
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) continue;
      const std::vector<std::uint8_t> d(buffer.begin(), buffer.begin() + n);
      const std::optional<tovra::qpm::Datagram> read = tovra::qpm::ReadDatagram(d);
      std::lock_guard<std::mutex> lock(mu_);
      if (!read || read->kind != tovra::qpm::Kind::kEnd) {
        Pass(d);
      } else if (++ends_ > kLost) {
        kept_.push_back(d);
      }
    }
  }
  void Pass(const std::vector<std::uint8_t>& d) {
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&station_), sizeof station_);
  }

  int fd_ = -1;
  unsigned port_ = 0;
  sockaddr_in station_{};
  std::mutex mu_;
  std::vector<std::vector<std::uint8_t>> kept_;
  int ends_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ReceptionEnds : public FaultStation {
 protected:
  std::uint64_t Resident() const {
    std::ifstream in("/proc/" + std::to_string(station_.Pid()) + "/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) throw std::runtime_error("no statm for the station");
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
  bool IsFile() const { return GetParam().send_options.empty(); }
};

// The end datagrams follow the last data at once; the verdict and the
// resume file come within seconds, where the idle time is two minutes.
TEST_P(ReceptionEnds, ALossySendingEndsAtItsEndDatagram) {
  StartStation();
  if (HasFatalFailure()) return;
  const std::vector<SentFile> files = MakeFiles("lossy");
  const std::uint32_t id = SendFiles(files, {"--rate", "0", "--loss", "0.2", "--seed", "4"});
  const auto sent = Clock::now();
  // Both receivers tell their verdict after the chain.
  const std::string verdict = "QPM: transmission " + std::to_string(id) + " incomplete";
  ASSERT_TRUE(WaitUntil([&] { return Logged(verdict); }, std::chrono::seconds(60))) << LogText();
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(10)) << "the reception waited for its idle time";
  if (IsFile()) {
    EXPECT_TRUE(fs::exists(ResumePath(id)));
  }
}

// The last packets of the data and the first copies of the end are lost,
// as a full socket loses a burst: the reception waits (the idle time is two
// minutes), and the later copy of the end that the sender sends alone ends
// it, with its verdict and its resume file.
TEST_P(ReceptionEnds, ALaterEndDatagramEndsASendingWhoseTailAndFirstEndsWereLost) {
  StartStation();
  if (HasFatalFailure()) return;
  const std::string station = to_;
  EndLosingRelay relay(static_cast<unsigned>(std::stoul(station.substr(station.rfind(':') + 1))));
  to_ = relay.Address();
  // Both kinds' files have fewer than 600 data packets: the tail is gone.
  const std::uint32_t id = SendFiles(MakeFiles("tail"), {"--drop", "400-600"});
  to_ = station;
  ASSERT_GT(relay.Kept(), 0u) << "no end datagram came after the first " << EndLosingRelay::kLost;
  const std::string verdict = "QPM: transmission " + std::to_string(id) + " incomplete";
  EXPECT_FALSE(Logged(verdict)) << "the sending ended without an end datagram";
  relay.PassLastEnd();
  ASSERT_TRUE(WaitUntil([&] { return Logged(verdict); })) << LogText();
  if (IsFile()) {
    EXPECT_TRUE(fs::exists(ResumePath(id)));
  }
}

// 300 MB at the sender's full speed: the blocks its packets waited in go
// back once the station has been idle for a while, and its memory with them.
class LargeReception : public ReceptionEnds {};

TEST_P(LargeReception, ItsMemoryGoesBackOnceIdle) {
  StartStation();
  if (HasFatalFailure()) return;
  // What the receivers need loaded, and the station at rest.
  const std::vector<SentFile> warm = {{SourceFile("warm.bin", 100 * 1024), "warm.bin"}};
  const std::uint32_t first = SendFiles(warm);
  ASSERT_TRUE(WaitUntil([&] { return Delivered(first, warm); }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::uint64_t idle = Resident();
  const std::vector<SentFile> big = {{SourceFile("big.bin", 300 * kMB), "big.bin"}};
  const std::uint32_t id = SendFiles(big, {"--rate", "0"});
  ASSERT_TRUE(WaitUntil([&] { return Logged("QPM: transmission " + std::to_string(id) + " "); })) << LogText();
  // The pool's idle time and a turn of the receive thread.
  std::this_thread::sleep_for(std::chrono::seconds(15));
  const std::uint64_t later = Resident();
  EXPECT_LT(later, idle + 8 * kMB) << "idle " << idle / kMB << " MiB, after the reception " << later / kMB << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReceptionEnds, ::testing::ValuesIn(TransmissionKinds()),
                         [](const auto& info) { return std::string(info.param.name); });
// One kind shows it: the blocks are the protocol manager's.
INSTANTIATE_TEST_SUITE_P(Kinds, LargeReception, ::testing::Values(TransmissionKinds().front()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
