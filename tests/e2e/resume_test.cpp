// The station end to end over 127.0.0.1: a transmission sent with loss
// leaves its resume file, a retransmission completes it byte for byte and
// hands it to the chain, and a station killed in the middle of a reception
// resumes from what its resume file says.
#include "tests/e2e/e2e_station.h"

#include "platform/little_endian.h"
#include "platform/registry.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/packet_loss.h"
#include "tools/tovra-send/transmission_builder.h"

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr std::uint32_t kPacket = tovra::send::kBytesPerPacket;

struct Source {
  std::string path;
  std::string name;
  std::uint64_t size;
  std::uint64_t packets() const { return (size + kPacket - 1) / kPacket; }
};

class Resume : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    const unsigned port = FreeUdpPort();
    AddChannel("1", "127.0.0.1", port);
    to_ = "127.0.0.1:" + std::to_string(port);
    files_ = {{SourceFile("a.bin", 100 * kPacket + 17), "a.bin", 100 * kPacket + 17},
              {SourceFile("b.bin", 61 * kPacket), "b.bin", 61 * kPacket}};
  }

  std::vector<std::string> Paths() const { return {files_[0].path, files_[1].path}; }
  std::uint64_t CyclePackets() const { return files_[0].packets() + files_[1].packets(); }

  // The packets that --loss P --seed N leaves out of one cycle.
  std::set<std::uint64_t> Dropped(double loss, std::uint64_t seed) const {
    tovra::send::SendOptions o;
    o.loss = loss;
    o.seed = seed;
    const tovra::send::PacketLoss rule(o);
    std::set<std::uint64_t> out;
    for (std::uint64_t n = 0; n < CyclePackets(); ++n) {
      if (rule.Drops(n)) out.insert(n);
    }
    return out;
  }

  // --drop for every packet but these.
  std::string AllBut(const std::set<std::uint64_t>& keep) const {
    std::string list;
    for (std::uint64_t n = 0; n < CyclePackets(); ++n) {
      if (keep.count(n)) continue;
      std::uint64_t last = n;
      while (last + 1 < CyclePackets() && !keep.count(last + 1)) ++last;
      if (!list.empty()) list += ',';
      list += std::to_string(n);
      if (last > n) {
        list += '-';
        list += std::to_string(last);
      }
      n = last;
    }
    return list;
  }

  // The resume file of the transmission after a reception that missed
  // `dropped`, as its layout has it; the creation time is taken from it.
  std::string ExpectedResumeFile(std::uint32_t id, const std::set<std::uint64_t>& dropped,
                                 const std::string& actual) const {
    std::string f;
    const auto u32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) f += static_cast<char>(v >> (8 * i));
    };
    const auto u64 = [&](std::uint64_t v) {
      u32(static_cast<std::uint32_t>(v));
      u32(static_cast<std::uint32_t>(v >> 32));
    };
    const std::string name = files_[0].name;
    f += "ITQZ";
    u32(0x00020000);
    u32(static_cast<std::uint32_t>(64 + name.size()));
    u32(id);
    u32(kPacket);
    u32(0);
    u64(CyclePackets());
    u64(files_.size());
    u32(1);  // incomplete
    u32(0);
    f += actual.size() >= 56 ? actual.substr(48, 8) : std::string(8, '?');
    f += name + std::string(8, '\0');
    std::uint64_t first = 0;
    for (const Source& s : files_) {
      std::string bitmap((s.packets() + 7) / 8, '\0');
      bool complete = true;
      for (std::uint64_t i = 0; i < s.packets(); ++i) {
        if (dropped.count(first + i)) {
          complete = false;
        } else {
          bitmap[i >> 3] = static_cast<char>(bitmap[i >> 3] | (0x80 >> (i & 7)));
        }
      }
      first += s.packets();
      struct stat st;
      stat(s.path.c_str(), &st);
      u32(static_cast<std::uint32_t>(64 + s.name.size() + bitmap.size()));
      u32(complete ? 2 : 1);
      u64(s.packets());
      u32(0);  // flags
      u32(static_cast<std::uint32_t>(st.st_mtim.tv_sec));
      u32(0);  // attributes
      u32(0);
      u64(s.size);
      u64(0);
      u32(static_cast<std::uint32_t>(s.name.size() + 1));
      u32(complete ? 0 : static_cast<std::uint32_t>(bitmap.size()));
      f += s.name + '\0';
      if (!complete) f += bitmap;
      f += std::string(complete ? 7 + bitmap.size() : 7, '\0');
    }
    return f;
  }

  // The rebuilt data of every file lands in the receive folder as its
  // source, byte for byte, and leaves nothing in the temporary folder.
  void ExpectRebuilt(const ChainReport& report) const {
    ASSERT_EQ(report.temp_paths.size(), files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const std::string landed = Folder() + "/recv/" + files_[i].name;
      EXPECT_TRUE(WaitUntil([&] {
        return fs::exists(landed) && tovra::test::ReadText(landed) == tovra::test::ReadText(files_[i].path);
      })) << landed << " differs from " << files_[i].path;
      EXPECT_FALSE(fs::exists(report.temp_paths[i])) << report.temp_paths[i];
    }
  }

  // The transmission id as its temporary data file names it, once one is there.
  std::uint32_t IdFromTemporaryData() {
    std::uint32_t id = 0;
    EXPECT_TRUE(WaitUntil([&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(Folder() + "/temp", ec)) {
        if (std::sscanf(e.path().filename().c_str(), "a.bin.%u.ZDT", &id) == 1) return true;
      }
      return false;
    })) << "no reception began";
    return id;
  }

  // A sending in the background, slow enough to be cut off in the middle.
  void SendSlowly(Program& sender, const std::vector<std::string>& options) {
    std::vector<std::string> args = SendCommand(to_, options, Paths());
    args.insert(args.end() - 2, {"--rate", "60000"});
    std::string error;
    ASSERT_TRUE(sender.Start(args, {}, Folder() + "/sender.log", &error)) << error;
  }

  std::string to_;
  std::vector<Source> files_;
};

TEST_F(Resume, ALossySendingLeavesItsResumeFileAndARetransmissionCompletesIt) {
  // The station's own log at the default level: it tells what became of
  // each sending.
  const std::string log = Folder() + "/TovraSrv.log";
  {
    tovra::RegKey key;
    ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LogFile", log), tovra::ERROR_SUCCESS);
  }
  const auto logged = [&](const std::string& text) {
    return WaitUntil([&] { return tovra::test::ReadText(log).find(text) != std::string::npos; });
  };
  StartStation();
  const std::set<std::uint64_t> dropped = Dropped(0.2, 11);
  ASSERT_TRUE(*dropped.begin() < files_[0].packets() && *dropped.rbegin() >= files_[0].packets())
      << "the seed should leave packets out of both files";

  const std::uint32_t id = Send(to_, {"--loss", "0.2", "--seed", "11"}, Paths());
  const ChainReport first = WaitForChain(id);
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.file_statuses, (std::vector<int>{1, 1}));
  EXPECT_EQ(first.file_step_statuses, (std::vector<int>{1, 1}));
  ASSERT_TRUE(WaitUntil([&] { return !Held(ResumePath(id)); }));
  const std::string resume = tovra::test::ReadText(ResumePath(id));
  EXPECT_TRUE(resume == ExpectedResumeFile(id, dropped, resume)) << "the resume file is not laid out as expected";
  EXPECT_NE(resume.substr(48, 8), std::string(8, '\0'));  // the creation time
  const std::uint64_t announced = files_[0].packets() + files_[1].packets();
  EXPECT_TRUE(logged(": QPM: transmission " + std::to_string(id) + " incomplete, " + std::to_string(dropped.size()) +
                     " packets missing: \"") &&
              logged(", type 2, " + std::to_string(announced - dropped.size()) + " of " + std::to_string(announced) +
                     " packets\r\n"))
      << tovra::test::ReadText(log);

  EXPECT_EQ(Send(to_, {}, Paths()), id);  // the same files: the same transmission
  const ChainReport second = WaitForChain(id, 2);
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.file_statuses, (std::vector<int>{2, 2}));
  // The per-file steps see the transmission's status as the files have it now.
  EXPECT_EQ(second.file_step_statuses, (std::vector<int>{2, 2}));
  ExpectRebuilt(second);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(ResumePath(id)); }));
  // The retransmission's packets are all there, those the resume file held
  // included: nothing missing (the reception may end before the sending's
  // last packets, which it no longer needs).
  const std::string complete = ": QPM: transmission " + std::to_string(id) + " complete";
  ASSERT_TRUE(logged(complete)) << tovra::test::ReadText(log);
  const std::string text = tovra::test::ReadText(log);
  const std::size_t at = text.find(complete);
  EXPECT_EQ(text.substr(at, text.find('\n', at) - at).find("missing"), std::string::npos) << text;
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(Resume, AStationKilledInItsFirstReceptionReceivesTheRetransmissionWhole) {
  StartStation();
  Program sender;
  SendSlowly(sender, {"--loss", "0.2", "--seed", "11"});
  const std::uint32_t id = IdFromTemporaryData();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  station_.Kill();
  sender.Signal(SIGKILL);
  sender.Wait();
  // Killed before it could write anything there: the resume file is empty,
  // and the next reception starts afresh.
  ASSERT_TRUE(fs::exists(ResumePath(id)));
  EXPECT_EQ(fs::file_size(ResumePath(id)), 0u);

  StartStation();
  EXPECT_EQ(Send(to_, {}, Paths()), id);
  const ChainReport report = WaitForChain(id);
  EXPECT_EQ(report.status, 2);
  ExpectRebuilt(report);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(ResumePath(id)); }));
}

TEST_F(Resume, AStationKilledInARetransmissionResumesFromItsResumeFile) {
  StartStation();
  const std::set<std::uint64_t> dropped = Dropped(0.3, 5);
  const std::uint32_t id = Send(to_, {"--loss", "0.3", "--seed", "5"}, Paths());
  EXPECT_EQ(WaitForChain(id).status, 1);
  ASSERT_TRUE(WaitUntil([&] { return !Held(ResumePath(id)); }));
  const std::string before = tovra::test::ReadText(ResumePath(id));
  ASSERT_FALSE(before.empty());

  Program sender;
  SendSlowly(sender, {});
  ASSERT_TRUE(WaitUntil([&] { return Held(ResumePath(id)); })) << "the retransmission did not begin";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  station_.Kill();
  sender.Signal(SIGKILL);
  sender.Wait();
  EXPECT_TRUE(tovra::test::ReadText(ResumePath(id)) == before) << "the resume file changed";

  // Only the packets the resume file says are missing: enough only when it
  // is read back.
  StartStation();
  Send(to_, {"--drop", AllBut(dropped)}, Paths());
  const ChainReport report = WaitForChain(id, 2);
  EXPECT_EQ(report.status, 2);
  ExpectRebuilt(report);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(ResumePath(id)); }));
}

}  // namespace
