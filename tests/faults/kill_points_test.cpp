// A station killed (SIGKILL: no shut-down at all) at seeded points spread
// over a whole transmission, from its first packets to the chain's run
// after the end, and started again: one retransmission delivers every file
// byte for byte and leaves no temporary data and no resume file.
#include "tests/faults/fault_station.h"

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace {

using namespace faults;
using namespace std::chrono_literals;

constexpr std::uint64_t kSeed = 35;
constexpr int kPoints = 6;
constexpr std::uint64_t kRate = 400000;  // bytes a second: a sending of about a second

// Point i lies in the ith of kPoints equal stretches of the span, at a
// seeded place inside it.
std::vector<std::chrono::milliseconds> KillPoints(std::chrono::milliseconds span) {
  std::mt19937_64 random(kSeed);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  std::vector<std::chrono::milliseconds> out;
  for (int i = 0; i < kPoints; ++i) {
    out.emplace_back(static_cast<long>((i + within(random)) * static_cast<double>(span.count()) / kPoints));
  }
  return out;
}

using KillPoints_ = FaultStation;

TEST_P(KillPoints_, EveryFileIsDeliveredWholeAfterAKillAndARetransmission) {
  std::uint64_t bytes = 0;
  for (std::size_t s : GetParam().file_sizes) bytes += s;
  // The sending, and a fifth more for the chain after its end.
  const auto span = std::chrono::milliseconds(bytes * 1000 * 6 / 5 / kRate);
  StartStation();
  int point = 0;
  for (const std::chrono::milliseconds at : KillPoints(span)) {
    SCOPED_TRACE(::testing::Message() << "killed " << at.count() << " ms into the sending");
    std::string prefix = "p";
    prefix += std::to_string(point++);
    const std::vector<SentFile> files = MakeFiles(prefix);
    e2e::Program sender;
    std::string error;
    ASSERT_TRUE(sender.Start(SendArgs(files, {"--rate", std::to_string(kRate)}), {},
                             Folder() + "/sender.log", &error))
        << error;
    std::this_thread::sleep_for(at);
    station_.Kill();
    sender.Signal(SIGKILL);
    sender.Wait();

    StartStation();
    const std::uint32_t id = SendFiles(files);
    EXPECT_TRUE(WaitUntil([&] { return Delivered(id, files); })) << "transmission " << id << " not delivered whole";
  }
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  EXPECT_EQ(station_.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KillPoints_, ::testing::ValuesIn(TransmissionKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
