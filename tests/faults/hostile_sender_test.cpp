// A sender that tries to exhaust the station: announcements far larger than
// its disk, announcements of many packets again and again under new ids, and
// paths through a link planted below the receive folder. The station keeps
// its disk, its memory and its resume folder, writes nothing outside, and
// still receives a normal file byte for byte afterwards. Both receiver
// types.
//
// The announcements are crafted from what tovra-send would make of a small
// file, with the sizes changed in place: they are sent without their data,
// as control datagrams followed by an end.
#include "tests/faults/fault_station.h"

#include "component/receiver.h"
#include "outside/qpm/wire_format.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/registry.h"
#include "receiver/core/control_record.h"
#include "receiver/core/tests/receive_folders.h"
#include "test_support/scoped_env.h"
#include "test_support/small_disk.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/sender.h"
#include "tools/tovra-send/transmission_builder.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace faults;
namespace fs = std::filesystem;
namespace send = tovra::send;

constexpr std::uint64_t kMB = 1u << 20;

bool IsHighSpeed() {
  const std::vector<std::string>& o = ::testing::TestWithParam<TransmissionKind>::GetParam().send_options;
  return o.size() >= 2 && o[0] == "--type" && o[1] == "69";
}

std::uint64_t FreeBytes(const std::string& folder) {
  const std::int64_t free = tovra::FreeBytes(folder);
  if (free < 0) throw std::runtime_error("statvfs " + folder);
  return static_cast<std::uint64_t>(free);
}

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The station's resident memory, in bytes.
std::uint64_t ResidentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  throw std::runtime_error("no VmRSS for the station");
}

std::uint64_t BytesUnder(const std::string& folder) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file()) n += e.file_size();
  }
  return n;
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file()) out.push_back(e.path().string());
  }
  return out;
}

std::string DataMark(std::uint32_t id) { return "." + std::to_string(id) + ".ZDT"; }

class HostileSender : public FaultStation {
 protected:
  void SetUp() override {
    FaultStation::SetUp();
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket_, 0);
  }
  void TearDown() override {
    if (socket_ >= 0) close(socket_);
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    FaultStation::TearDown();
  }

  struct Crafted {
    send::SendOptions options;
    send::Transmission t;
  };

  // What tovra-send makes of the file with the parameter's options, unsent.
  Crafted Build(const std::string& path) const {
    std::vector<std::string> args = {"--to", to_, "--rate", "0"};
    args.insert(args.end(), GetParam().send_options.begin(), GetParam().send_options.end());
    args.push_back(path);
    std::string error;
    const std::optional<send::SendOptions> o = send::ParseSendOptions(args, &error);
    if (!o) throw std::runtime_error("options: " + error);
    const std::optional<send::Transmission> t = send::BuildTransmission(*o, &error);
    if (!t) throw std::runtime_error("transmission: " + error);
    return {*o, *t};
  }

  // The file of c announced with `size` bytes sent in packets of
  // bytes_per_packet (a file transmission's; a high-speed one's packet size
  // is code x 256 - 16), its counts agreeing with it; no data goes with it.
  static void Announce(Crafted& c, std::uint64_t size, std::uint32_t bytes_per_packet, std::uint8_t hs_code = 4) {
    c.t.files.front().packets = 0;
    if (c.t.type == tovra::kHighSpeedTransmissionType) {
      if (size > UINT32_MAX) throw std::runtime_error("a high-speed size is 32-bit");
      c.t.high_speed.data_size = static_cast<std::uint32_t>(size);
      c.t.high_speed.packet_size_code = hs_code;
      return;
    }
    std::vector<std::uint8_t>& r = c.t.record;
    tovra::ControlTransmission part;
    if (!tovra::ReadTransmissionPart(r.data() + 4, r.size() - 4, part) || part.files.size() != 1) {
      throw std::runtime_error("not a record of one file");
    }
    const std::size_t entry = reinterpret_cast<const std::uint8_t*>(part.files[0].virtual_path.data()) - 48 - r.data();
    const std::uint64_t packets = (size + bytes_per_packet - 1) / bytes_per_packet;
    tovra::StoreU32(r.data() + 4 + 12, bytes_per_packet);
    tovra::StoreU64(r.data() + 4 + 20, packets);
    tovra::StoreU64(r.data() + 4 + 28, packets);
    tovra::StoreU64(r.data() + entry + 12, packets);
    tovra::StoreU64(r.data() + entry + 32, size);
    tovra::StoreU64(r.data() + entry + 40, size);
    std::string why;
    if (!tovra::ReadTransmissionPart(r.data() + 4, r.size() - 4, part) || !tovra::SizesAgree(part, &why)) {
      throw std::runtime_error("the crafted sizes disagree: " + why);
    }
  }

  // The file's virtual path in a file transmission's record, changed in
  // place to one of the same length.
  static void Rename(Crafted& c, const std::string& virtual_path) {
    std::vector<std::uint8_t>& r = c.t.record;
    tovra::ControlTransmission part;
    if (!tovra::ReadTransmissionPart(r.data() + 4, r.size() - 4, part) ||
        part.files.front().virtual_path.size() != virtual_path.size()) {
      throw std::runtime_error("no path of that length to replace");
    }
    const std::size_t at = reinterpret_cast<const std::uint8_t*>(part.files.front().virtual_path.data()) - r.data();
    std::copy(virtual_path.begin(), virtual_path.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // The announcement alone under id: its control datagrams (a high-speed
  // transmission's control packets) once, then the end.
  void SendAnnouncement(const Crafted& c, std::uint32_t id) {
    const tovra::qpm::SendingKey key{id, 1};
    std::vector<std::vector<std::uint8_t>> datagrams;
    if (c.t.type == tovra::kHighSpeedTransmissionType) {
      std::string error;
      const auto stream = send::HighSpeedControlStream(c.t.high_speed, &error);
      if (!stream) throw std::runtime_error("stream: " + error);
      for (const auto& p : send::HighSpeedControlPackets(*stream, send::PayloadSize(c.t.high_speed), 0, id, 1, 1)) {
        datagrams.push_back(tovra::qpm::DataDatagram(c.t.type, key, p));
      }
    } else {
      datagrams = tovra::qpm::ControlDatagrams(c.t.type, key, tovra::qpm::ControlMessageBytes({}, c.t.record),
                                               send::kControlFragmentBytes);
    }
    datagrams.push_back(tovra::qpm::EndDatagram(c.t.type, key));
    for (const auto& d : datagrams) {
      ASSERT_EQ(sendto(socket_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&c.options.to),
                       sizeof c.options.to),
                static_cast<ssize_t>(d.size()))
          << std::strerror(errno);
    }
  }

  // The whole transmission, data included, as tovra-send sends it.
  void SendWhole(const Crafted& c) {
    std::string error;
    send::SendCounts counts;
    EXPECT_TRUE(send::SendTransmission(c.t, c.options, 1, nullptr, &counts, &error)) << error;
  }

  std::string DiagnosticPath() const { return home_.home() + "/log/diagnostic.log"; }
  std::string Logs() const {
    return LogText() + (fs::exists(DiagnosticPath()) ? tovra::test::ReadText(DiagnosticPath()) : "");
  }
  // The line a receiver writes when it refuses an announcement it took
  // apart (a budget, the disk, the sizes).
  static std::string Refusal(std::uint32_t id) {
    return IsHighSpeed() ? "Velarin <" + std::to_string(id) + "> Set-up failed"
                         : "Receiver <" + std::to_string(id) + "> Transmission <";
  }
  // The reception of id has ended: its resume file written and let go, or
  // its announcement refused.
  bool Settled(std::uint32_t id) const {
    const std::string resume = ResumePath(id);
    std::error_code ec;
    if (fs::exists(resume) && fs::file_size(resume, ec) > 0 && !Held(resume)) return true;
    return Logs().find(Refusal(id)) != std::string::npos;
  }
  void WaitSettled(std::uint32_t id) {
    ASSERT_TRUE(WaitUntil([&] { return Settled(id); })) << "the station did not end reception " << id;
  }

  // Announcements of a file of `packets` packets, never followed by data,
  // under count ids from first, each waited for; the ids.
  std::vector<std::uint32_t> AnnounceUnder(const std::string& name, std::uint64_t packets, std::uint32_t first,
                                           std::uint32_t count) {
    Crafted c = Build(SourceFile(name, 1000));
    if (IsHighSpeed()) {
      Announce(c, packets * 1008, 0);
    } else {
      Announce(c, packets * send::kBytesPerPacket, send::kBytesPerPacket);
    }
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = first; id < first + count; ++id) {
      SendAnnouncement(c, id);
      WaitSettled(id);
      if (HasFatalFailure()) break;
      ids.push_back(id);
    }
    return ids;
  }

  // A file of size bytes sent whole lands in recv as it was sent.
  void NormalFileLands(const std::string& recv, std::size_t size = 2 * kMB) {
    const std::string name = IsHighSpeed() ? "normal-hs.bin" : "normal.bin";
    const std::string source = SourceFile(name, size);
    const std::vector<SentFile> files = {{source, name}};
    SendFiles(files, {"--rate", "20000000"});
    const std::string landed = recv + "/" + name;
    EXPECT_TRUE(WaitUntil([&] {
      return fs::exists(landed) && tovra::test::ReadText(landed) == tovra::test::ReadText(source);
    })) << "the normal file did not land whole in "
        << recv;
  }

  int socket_ = -1;
  std::string mounted_;
};

// An announcement larger than the station's disk takes none of it: the data
// file is made at its announced size, sparse, and the disk's free space does
// not change.
TEST_P(HostileSender, AnAnnouncementLargerThanTheDiskTakesNoneOfIt) {
  struct Disk {
    const char* name;
    bool ext4;           // an ext4 image on a loop device, else a tmpfs
    std::uint64_t size;  // 0: the disk's free space less 256 KB
  };
  // A high-speed transmission announces at most 4 GiB - 1.
  const std::uint64_t huge = IsHighSpeed() ? UINT32_MAX : 1ull << 40;
  const Disk disks[] = {{"tmpfs", false, 0}, {"ext4", true, huge}};
  // The station's floor of free space would refuse everything on a disk this small.
  SetReceiveDword("MinimumFreeSpaceMB", 1);
  std::uint32_t id = 7000;
  for (const Disk& d : disks) {
    SCOPED_TRACE(d.name);
    const std::string disk = Folder() + "/disk-" + d.name;
    std::string why;
    if (!(d.ext4 ? tovra::test::MountExt4Image(disk, Folder() + "/ext4.img", 64, &why)
                 : tovra::test::MountSmallDisk(disk, "16m", &why))) {
      GTEST_SKIP() << why;
    }
    mounted_ = disk;
    receivertest::UseReceiveFolders(disk);
    StartStation();
    if (HasFatalFailure()) return;

    const std::uint64_t before = FreeBytes(disk);
    const std::uint64_t size = d.size != 0 ? d.size : before - 256 * 1024;
    Crafted c = Build(SourceFile(std::string("announced-") + d.name + ".bin", 1000));
    // A file transmission of 1 TB in 32 KB packets: its bitmap and resume
    // file stay inside the default budgets, so it is taken and its data file
    // made.
    Announce(c, size, d.size != 0 ? 32768 : send::kBytesPerPacket);
    SendAnnouncement(c, ++id);
    WaitSettled(id);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Logs().find(Refusal(id)), std::string::npos) << "the announcement was refused, not taken";
    bool made = false;
    for (const std::string& f : FilesUnder(disk + "/temp")) {
      if (f.find(DataMark(id)) != std::string::npos) made = fs::file_size(f) == size;
    }
    EXPECT_TRUE(made) << "no data file of " << size << " bytes";
    EXPECT_LE(Distance(FreeBytes(disk), before), kMB) << "free before: " << before;

    NormalFileLands(disk + "/recv");
    EXPECT_EQ(station_.Stop(), 0);
    umount2(disk.c_str(), MNT_DETACH);
    mounted_.clear();
  }
}

// Announcements of many packets under new ids, one after the other, raise
// neither the station's memory nor its resume folder past their budgets.
TEST_P(HostileSender, ManyPacketsAgainAndAgainStayWithinTheBudgets) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer keeps freed blocks aside to catch late uses; that
  // store is not the station's memory, so the station runs without it here.
  const char* options = std::getenv("ASAN_OPTIONS");
  tovra::test::ScopedEnv asan("ASAN_OPTIONS",
                              std::string(options ? options : "") + (options && *options ? ":" : "") +
                                  "quarantine_size_mb=0");
#endif
  StartStation();
  if (HasFatalFailure()) return;
  // The first reception loads what the receivers need; the budgets are about
  // what the announcements add to that.
  NormalFileLands(Folder() + "/recv", 64 * 1024);
  const std::uint64_t memory_before = ResidentBytes(station_.Pid());
  const std::uint64_t resume_before = BytesUnder(Folder() + "/resume");
  Crafted c = Build(SourceFile("many.bin", 1000));
  // 5e8 packets of a file transmission; a high-speed transmission's largest:
  // 4 GiB - 1 in packets of 240 bytes.
  if (IsHighSpeed()) {
    Announce(c, UINT32_MAX, 0, 1);
  } else {
    Announce(c, 500'000'000ull * send::kBytesPerPacket, send::kBytesPerPacket);
  }
  std::uint64_t memory_most = memory_before;
  for (std::uint32_t id = 8001; id <= 8032; ++id) {
    SendAnnouncement(c, id);
    WaitSettled(id);
    if (HasFatalFailure()) return;
    memory_most = std::max(memory_most, ResidentBytes(station_.Pid()));
  }
  EXPECT_LT(memory_most - memory_before, 100 * kMB);
  EXPECT_LT(BytesUnder(Folder() + "/resume") - resume_before, 100 * kMB);
  NormalFileLands(Folder() + "/recv");
}

// A link planted below the receive folder is never written through: a new
// file is not made beyond it, an existing one not replaced.
TEST_P(HostileSender, ALinkBelowTheReceiveFolderIsNotWrittenThrough) {
  const std::string outside = Folder() + "/outside";
  fs::create_directories(outside);
  fs::create_directories(Folder() + "/recv");
  tovra::test::WriteText(outside + "/existing.txt", "the operator's own\n");
  fs::create_directory_symlink(outside, Folder() + "/recv/linkdir");
  StartStation();
  if (HasFatalFailure()) return;

  for (const std::string name : {"new.txt", "existing.txt"}) {
    SCOPED_TRACE(name);
    Crafted c;
    if (IsHighSpeed()) {
      c = Build(SourceFile(name, 5000));
      c.t.high_speed.folder = "linkdir";
    } else {
      // The name of the same length, its folder separator put in afterwards:
      // tovra-send takes no backslash in a name.
      c = Build(SourceFile("linkdir_" + name, 5000));
      Rename(c, "linkdir\\" + name);
    }
    SendWhole(c);
    const std::string local = Folder() + "/recv/linkdir/" + name;
    const std::string there = outside + "/" + name;
    const auto written_there = [&] {
      return name == "new.txt" ? fs::exists(there) : tovra::test::ReadText(there) != "the operator's own\n";
    };
    EXPECT_TRUE(WaitUntil([&] {
      return written_there() || Logs().find("Delivery of " + local + " refused") != std::string::npos;
    })) << "the delivery through the link was not refused";
    EXPECT_FALSE(written_there()) << there;
  }
  EXPECT_TRUE(fs::is_symlink(Folder() + "/recv/linkdir"));
  NormalFileLands(Folder() + "/recv");
}

// Many announcements under distinct ids: what they leave (data files and
// resume files) stays within the resume folder's budget, and once stale it
// is removed at the station's next start, at its first reception, each with
// a line.
TEST_P(HostileSender, ManyAnnouncementsStayInTheResumeBudgetAndExpire) {
  constexpr std::uint64_t kLimitMB = 1;
  constexpr std::uint32_t kAnnouncements = 300;
  SetReceiveDword("ResumeFolderLimitMB", kLimitMB);
  StartStation();
  if (HasFatalFailure()) return;
  // Resume files of about 10 KB: about a hundred fit in the budget.
  const std::vector<std::uint32_t> ids = AnnounceUnder("left.bin", 80'000, 90001, kAnnouncements);
  if (HasFatalFailure()) return;
  const std::vector<std::string> resume_files = FilesUnder(Folder() + "/resume");
  const std::vector<std::string> data_files = FilesUnder(Folder() + "/temp");
  EXPECT_LE(BytesUnder(Folder() + "/resume"), kLimitMB * kMB);
  EXPECT_LT(resume_files.size(), kAnnouncements) << "the budget refused none";
  EXPECT_FALSE(resume_files.empty());
  // Each data file left belongs to a reception whose resume file is counted.
  for (const std::string& f : data_files) {
    const std::string id = fs::path(f).stem().extension().string().substr(1);  // "<name>.<id>.ZDT"
    EXPECT_TRUE(fs::exists(ResumePath(static_cast<std::uint32_t>(std::stoul(id))))) << f;
  }
  EXPECT_EQ(station_.Stop(), 0);

  // Three days unheard of, with an expiry of one day.
  SetReceiveDword("TempExpiryDays", 1);
  const timespec then[2] = {{time(nullptr) - 3 * 24 * 3600, 0}, {time(nullptr) - 3 * 24 * 3600, 0}};
  for (const std::string& f : resume_files) ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), then, 0), 0) << f;
  for (const std::string& f : data_files) ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), then, 0), 0) << f;
  StartStation();
  if (HasFatalFailure()) return;
  NormalFileLands(Folder() + "/recv");
  for (const std::string& f : resume_files) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : data_files) EXPECT_FALSE(fs::exists(f)) << f;
  std::vector<std::string> removed = {resume_files.front()};
  if (!data_files.empty()) removed.push_back(data_files.front());
  const std::string logs = Logs();
  for (const std::string& f : removed) EXPECT_NE(logs.find("Removed <" + f + ">"), std::string::npos) << f;
}

// Announcements that never send data fill the resume folder's budget: the
// transmission at rest heard of least lately gives way to each new sending,
// with a line, and a normal file still lands.
TEST_P(HostileSender, AFullResumeBudgetGivesWayToNewSendings) {
  SetReceiveDword("ResumeFolderLimitMB", 1);
  StartStation();
  if (HasFatalFailure()) return;
  // Resume files of about 400 KB: two fill the budget.
  const std::vector<std::uint32_t> ids = AnnounceUnder("held.bin", 3'200'000, 91001, 6);
  if (HasFatalFailure()) return;
  EXPECT_LE(BytesUnder(Folder() + "/resume"), kMB);
  EXPECT_TRUE(fs::exists(ResumePath(ids.back()))) << "the newest sending was refused";
  EXPECT_FALSE(fs::exists(ResumePath(ids.front())));
  EXPECT_NE(Logs().find("Gave up incomplete transmission <" + std::to_string(ids.front()) + ">"), std::string::npos);
  NormalFileLands(Folder() + "/recv");
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileSender, ::testing::ValuesIn(TransmissionKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
