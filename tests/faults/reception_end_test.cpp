// What a sending leaves behind once it is over, end to end: a sending that
// lost packets ends at its end datagram, not at its receiver's idle time,
// for both receiver types, and after a large reception the station's memory
// goes back to near what it was before it.
#include "tests/faults/fault_station.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

using namespace faults;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMB = 1u << 20;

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
  if (IsFile()) EXPECT_TRUE(fs::exists(ResumePath(id)));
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
