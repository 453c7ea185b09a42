#include "receiver/core/receive_state.h"

#include "component/transmission_info.h"
#include "platform/registry.h"
#include "test_support/station_test.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/tests/control_builder.h"
#include "receiver/core/tests/receive_folders.h"
#include "test_support/file_size_limit.h"
#include "test_support/small_disk.h"
#include "test_support/text_files.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <fcntl.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <utime.h>

// The largest allocation made while watched: the end of a reception must
// not copy its bitmaps.
namespace {
std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargestAllocation{0};
}  // namespace

// The replacements pair operator new with malloc and delete with free,
// which the compiler, seeing free reached from delete, takes for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
void* Allocated(std::size_t n) {
  if (gWatching.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every plain form, so that each allocation is given back as it was made.
void* operator new(std::size_t n) { return Allocated(n); }
void* operator new[](std::size_t n) { return Allocated(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocated(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace tovra;
using namespace receivertest;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kId = 7;
constexpr std::uint32_t kPacket = 1024;

class ReceiveStorage : public tovra::test::StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    UseReceiveFolders(home_.folder().path());
    map_ = std::make_unique<ReceiveDirectoryMap>();
  }

  // A set-up state of this part; the part's bytes are kept with it.
  std::unique_ptr<TransmissionReceiveState> Start(const std::vector<std::uint8_t>& part, int expect = 0,
                                                  std::uint32_t id = kId) {
    parts_.push_back(std::make_unique<std::vector<std::uint8_t>>(part));
    controls_.push_back(std::make_unique<ControlTransmission>());
    EXPECT_TRUE(ReadTransmissionPart(parts_.back()->data(), parts_.back()->size(), *controls_.back()));
    auto state = std::make_unique<TransmissionReceiveState>(*map_, home_.folder().path() + "/resume");
    EXPECT_EQ(state->Setup(id, controls_.back().get()), expect);
    return state;
  }

  // An existing destination file of that size and modification time.
  void Existing(const std::string& name, std::size_t size, std::uint32_t mtime) {
    fs::create_directories(home_.folder().path() + "/recv");
    const std::string path = home_.folder().path() + "/recv/" + name;
    std::ofstream(path) << std::string(size, 'e');
    utimbuf t{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
  }

  // A disk of 16 MB mounted on a folder while it lives.
  struct SmallDisk {
    std::string path;
    bool Mount(const std::string& folder, std::string* why) {
      if (!tovra::test::MountSmallDisk(folder, "16m", why)) return false;
      path = folder;
      return true;
    }
    ~SmallDisk() {
      if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
  };

  // Writes packets of a file as its receiver would, one cycle.
  static void Receive(FileReceiveState& f, const std::vector<std::uint64_t>& packets) {
    ASSERT_EQ(f.BeginWrite(), 0);
    for (std::uint64_t i : packets) {
      const std::string payload(kPacket, static_cast<char>('A' + i));
      ASSERT_EQ(f.WritePacket(i, payload.data(), static_cast<std::int32_t>(payload.size())), 0) << i;
    }
    f.EndWrite();
  }

  std::string ResumePath() const { return home_.folder().path() + "/resume/7.ZTI"; }

  std::unique_ptr<ReceiveDirectoryMap> map_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> parts_;
  std::vector<std::unique_ptr<ControlTransmission>> controls_;
};

TEST_F(ReceiveStorage, FilesAlreadyThereOrNewerAreNotReceived) {
  Existing("same.txt", 100, 5000);
  Existing("close.txt", 100, 5002);
  Existing("off.txt", 100, 5003);
  Existing("newer.txt", 50, 6000);
  Existing("nocompare.txt", 100, 5000);
  const struct {
    SentFile sent;
    std::int32_t status;
  } cases[] = {
      {{"same.txt", 1, 100, 100, 5000}, RS_AlreadyPresent},
      {{"close.txt", 1, 100, 100, 5000}, RS_AlreadyPresent},  // 2 seconds apart
      {{"off.txt", 1, 100, 100, 5000}, RS_Incomplete},         // 3 seconds apart
      {{"same.txt", 1, 101, 101, 5000}, RS_Incomplete},        // another size
      {{"newer.txt", 1, 100, 100, 5000, kFileKeepNewer}, RS_KeptNewer},
      {{"nocompare.txt", 1, 100, 100, 5000, kFileNoCompare}, RS_Incomplete},
      {{"sub\\new.txt", 2, 2000, 2048}, RS_Incomplete},
  };
  std::vector<SentFile> files;
  for (const auto& c : cases) files.push_back(c.sent);
  auto state = Start(TransmissionPart("T", kPacket, files));
  ASSERT_EQ(state->Files().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    FileReceiveState& f = state->Files()[i];
    EXPECT_EQ(f.Status(), cases[i].status) << cases[i].sent.virtualPath;
    const bool received = cases[i].status == RS_Incomplete;
    EXPECT_EQ(f.Bitmap().Size(), received ? 1u : 0u) << cases[i].sent.virtualPath;
    EXPECT_EQ(!f.TempDataPath().empty() && fs::exists(f.TempDataPath()), received) << cases[i].sent.virtualPath;
  }
  FileReceiveState& last = state->Files().back();
  EXPECT_EQ(last.LocalPath(), home_.folder().path() + "/recv/sub/new.txt");
  EXPECT_EQ(last.LocalFolder(), home_.folder().path() + "/recv/sub");
  EXPECT_EQ(last.TempDataPath(), home_.folder().path() + "/temp/new.txt.7.ZDT");
  EXPECT_EQ(fs::file_size(last.TempDataPath()), 2048u);
  EXPECT_EQ(state->Status(), RS_Incomplete);

  // Every file present: nothing to receive.
  auto present = Start(TransmissionPart("T", kPacket, {{"same.txt", 1, 100, 100, 5000}}), 0, kId + 1);
  EXPECT_EQ(present->Status(), RS_AlreadyPresent);
}

TEST_F(ReceiveStorage, SetupRefusals) {
  auto state = std::make_unique<TransmissionReceiveState>(*map_, home_.folder().path() + "/resume");
  EXPECT_EQ(state->Setup(kId, nullptr), -30);
  const struct {
    const char* what;
    SentFile sent;
  } cases[] = {
      {"a path that leaves the receive folder", {"..\\..\\x.txt", 1, 10, 10}},
      {"a path with a quote", {"a\"b.txt", 1, 10, 10}},
      {"an empty path", {"", 1, 10, 10}},
      {"more packets than a bitmap counts", {"big.bin", 0x80000000ull, 10, 10}},
      {"bitmaps beyond a resume file's bound", {"big.bin", 0x7FFFFFFF, 1, 1}},
      {"space that cannot be had", {"huge.bin", 1, 1ull << 52, 1ull << 52}},
  };
  for (const auto& c : cases) Start(TransmissionPart("T", kPacket, {{"ok.txt", 1, 10, 10}, c.sent}), -1);
  auto twice = Start(TransmissionPart("T", kPacket, {{"ok.txt", 1, 10, 10}}));
  ASSERT_NE(controls_.back(), nullptr);
  EXPECT_EQ(twice->Setup(kId, controls_.back().get()), -1);
}

TEST_F(ReceiveStorage, PacketsLandAtTheirPlaceOnceAndWithinTheFile) {
  // Three packets of 1024 bytes, the last one short.
  auto state = Start(TransmissionPart("T", kPacket, {{"f.bin", 3, 2500, 2500}}));
  FileReceiveState& f = state->Files()[0];
  const std::string a(kPacket, 'a'), b(kPacket, 'b'), c(452, 'c'), too_long(kPacket + 1, 'x');
  EXPECT_EQ(f.WritePacket(0, a.data(), kPacket), -1);  // not open yet
  ASSERT_EQ(f.BeginWrite(), 0);
  EXPECT_NE(f.ReceptionStart(), 0u);
  EXPECT_EQ(f.WritePacket(1, b.data(), kPacket), 0);
  EXPECT_EQ(f.WritePacket(1, a.data(), kPacket), 0);  // a repeat is not written again
  EXPECT_EQ(f.WritePacket(0, too_long.data(), kPacket + 1), -1);
  EXPECT_EQ(f.WritePacket(2, a.data(), kPacket), -1);  // past the file's end
  EXPECT_EQ(f.WritePacket(3, a.data(), 1), -1);       // past the file's packets
  EXPECT_EQ(f.WritePacket(0, a.data(), -1), -1);
  EXPECT_EQ(f.WritePacket(2, c.data(), 452), 0);
  f.EndWrite();
  EXPECT_EQ(f.Status(), RS_Incomplete);  // packet 0 is missing
  EXPECT_EQ(f.Received(), 2u);
  EXPECT_EQ(f.Arrived(), 8u);  // every packet handed over counts
  EXPECT_EQ(f.Missing(), 1u);
  EXPECT_NE(f.ReceptionStop(), 0u);
  EXPECT_EQ(tovra::test::ReadText(f.TempDataPath()), std::string(kPacket, '\0') + b + c);

  Receive(f, {0});
  EXPECT_EQ(f.Status(), RS_Complete);
  EXPECT_EQ(f.Missing(), 0u);
  EXPECT_EQ(tovra::test::ReadText(f.TempDataPath()), std::string(kPacket, 'A') + b + c);

  // A file no packet reached is never opened: incomplete, with zero counters.
  auto idle = Start(TransmissionPart("T", kPacket, {{"g.bin", 2, 2048, 2048}}), 0, kId + 1);
  idle->Files()[0].EndWrite();
  EXPECT_EQ(idle->Files()[0].Status(), RS_Incomplete);
  EXPECT_EQ(idle->Files()[0].Missing(), 0u);
  EXPECT_EQ(idle->Status(), RS_Incomplete);
}

// The resume file of a one-file transmission, byte for byte, from its layout.
std::string ExpectedResumeFile(std::uint64_t creation) {
  ControlBytes b;
  b.Text("ITQZ", false);
  b.U32(0x00020000);
  b.U32(68);
  b.U32(kId);
  b.U32(kPacket);
  b.U32(0);
  b.U64(9);  // packets of one cycle
  b.U64(1);  // files
  b.U32(RS_Incomplete);
  b.U32(0);
  b.U64(creation);
  b.Text("News");
  b.Text(std::string(7, '\0'), false);
  b.U32(71);  // 64 + 5 + 2
  b.U32(RS_Incomplete);
  b.U64(9);
  b.U32(0);     // flags
  b.U32(1000);  // modification time
  b.U32(0x20);  // attributes
  b.U32(0);
  b.U64(9000);
  b.U64(0);
  b.U32(6);
  b.U32(2);
  b.Text("a.txt");
  b.Text("\x80\x80", false);  // packets 0 and 8
  b.Text(std::string(7, '\0'), false);
  return std::string(b.Bytes().begin(), b.Bytes().end());
}

TEST_F(ReceiveStorage, AnIncompleteTransmissionLeavesItsResumeFileByteForByte) {
  auto state = Start(TransmissionPart("News", kPacket, {{"a.txt", 9, 9000, 9 * kPacket}}));
  EXPECT_TRUE(state->NewResumeFile());
  Receive(state->Files()[0], {0, 8});
  state->SetStatus(RS_Incomplete);
  EXPECT_EQ(state->Finish(), 0);
  EXPECT_EQ(tovra::test::ReadText(ResumePath()), ExpectedResumeFile(state->Creation()));
  EXPECT_EQ(state->Finish(), 0);  // once only
  EXPECT_TRUE(fs::exists(ResumePath()));
}

// The resume file claims only packets whose bytes are in the data file for
// any later reader: the end of the reception writes what was gathered before
// it saves the bitmaps, also for a file whose writing was not ended.
TEST_F(ReceiveStorage, TheResumeFileIsSavedOnlyOnceThePacketsItClaimsAreInTheDataFile) {
  const auto part = TransmissionPart("News", kPacket, {{"a.txt", 9, 9000, 9 * kPacket}});
  auto state = Start(part);
  FileReceiveState& f = state->Files()[0];
  ASSERT_EQ(f.BeginWrite(), 0);
  const std::vector<std::uint64_t> sent = {0, 1, 2, 5};
  for (const std::uint64_t i : sent) {
    const std::string payload(kPacket, static_cast<char>('A' + i));
    ASSERT_EQ(f.WritePacket(i, payload.data(), static_cast<std::int32_t>(payload.size())), 0) << i;
  }
  state->SetStatus(RS_Incomplete);
  ASSERT_EQ(state->Finish(), 0);
  ASSERT_TRUE(fs::exists(ResumePath()));
  const std::string data = tovra::test::ReadText(f.TempDataPath());
  ASSERT_EQ(data.size(), 9u * kPacket);
  for (const std::uint64_t i : sent) EXPECT_EQ(data.substr(i * kPacket, kPacket), std::string(kPacket, 'A' + i)) << i;
  state.reset();
  auto again = Start(part);
  EXPECT_EQ(again->Files()[0].Bitmap().CountSet(), 4);
}

// Packets whose gathered bytes fail to reach the data file (a limit on the
// file's size stands for the disk) are missing again: not counted as
// received, and not claimed by the resume file, so that a retransmission
// sends them again.
TEST_F(ReceiveStorage, PacketsWhoseBytesCannotBeWrittenStayMissing) {
  const auto part = TransmissionPart("News", kPacket, {{"a.txt", 16, 16 * kPacket, 16 * kPacket}});
  auto state = Start(part);
  FileReceiveState& f = state->Files()[0];
  {
    const tovra::test::FileSizeLimit limit(4 * kPacket);
    ASSERT_EQ(f.BeginWrite(), 0);
    for (const std::uint64_t i : {0, 1, 8, 9}) {
      const std::string payload(kPacket, static_cast<char>('A' + i));
      EXPECT_EQ(f.WritePacket(i, payload.data(), static_cast<std::int32_t>(payload.size())), 0) << i;
    }
    f.EndWrite();
  }
  EXPECT_EQ(f.Received(), 2u);
  EXPECT_EQ(f.Missing(), 14u);
  EXPECT_EQ(f.Status(), RS_Incomplete);
  EXPECT_TRUE(f.Bitmap().IsSet(1));
  EXPECT_FALSE(f.Bitmap().IsSet(8));
  EXPECT_FALSE(f.Bitmap().IsSet(9));
  state->SetStatus(RS_Incomplete);
  ASSERT_EQ(state->Finish(), 0);
  state.reset();
  auto again = Start(part);
  EXPECT_EQ(again->Files()[0].Bitmap().CountSet(), 2);
  EXPECT_FALSE(again->Files()[0].Bitmap().IsSet(8));
}

TEST_F(ReceiveStorage, ARetransmissionRestoresEveryBitmap) {
  const std::vector<SentFile> files = {
      {"one.bin", 3, 3 * kPacket, 3 * kPacket}, {"two.bin", 10, 10 * kPacket, 10 * kPacket},
      {"three.bin", 2, 2 * kPacket, 2 * kPacket}};
  const auto part = TransmissionPart("Daily", kPacket, files);
  std::uint64_t creation = 0;
  {
    auto first = Start(part);
    Receive(first->Files()[0], {0, 2});
    Receive(first->Files()[1], {9});
    Receive(first->Files()[2], {0, 1});
    first->SetStatus(RS_Incomplete);
    creation = first->Creation();
    first->Finish();
  }
  std::uint64_t expected_size = 64 + 5;
  for (const SentFile& f : files) expected_size += 64 + f.virtualPath.size() + (f.packets + 7) / 8;
  EXPECT_EQ(fs::file_size(ResumePath()), expected_size);

  auto again = Start(part);
  EXPECT_FALSE(again->NewResumeFile());
  EXPECT_EQ(again->Creation(), creation);
  EXPECT_EQ(again->Files()[0].Bitmap().FirstMissing(), 1);
  EXPECT_EQ(again->Files()[1].Bitmap().CountSet(), 1);
  EXPECT_NE(again->Files()[1].Bitmap().IsSet(9), 0);
  EXPECT_TRUE(again->Files()[0].Restored());
  // The complete file kept no bitmap in the resume file: it starts empty.
  EXPECT_EQ(again->Files()[2].Bitmap().CountSet(), 0);

  // Completed now: the resume file goes.
  Receive(again->Files()[0], {1});
  again->SetStatus(RS_Complete);
  again->Finish();
  EXPECT_FALSE(fs::exists(ResumePath()));
}

TEST_F(ReceiveStorage, AFileWholeOnDiskButNotDeliveredNeedsNothingFromTheRetransmission) {
  const std::vector<SentFile> files = {{"one.bin", 3, 3 * kPacket, 3 * kPacket},
                                       {"two.bin", 2, 2 * kPacket, 2 * kPacket}};
  const auto part = TransmissionPart("Daily", kPacket, files);
  for (const bool second_whole : {false, true}) {
    SCOPED_TRACE(second_whole ? "both whole" : "the second short of a packet");
    std::string kept;
    {
      auto first = Start(part);
      Receive(first->Files()[0], {0, 1, 2});
      Receive(first->Files()[1], second_whole ? std::vector<std::uint64_t>{0, 1} : std::vector<std::uint64_t>{1});
      // The delivery failed: the chain's verdict makes the files incomplete.
      first->Files()[0].SetStatus(RS_Incomplete);
      first->Files()[1].SetStatus(RS_Incomplete);
      first->SetStatus(RS_Incomplete);
      kept = tovra::test::ReadText(first->Files()[0].TempDataPath());
      first->Finish();
    }
    auto again = Start(part);
    EXPECT_EQ(again->Files()[0].Status(), RS_Complete);
    EXPECT_EQ(again->Files()[1].Status(), second_whole ? RS_Complete : RS_Incomplete);
    // Nothing to receive when every file is whole: the receiver delivers at once.
    EXPECT_EQ(again->Status(), second_whole ? RS_Complete : RS_Incomplete);
    EXPECT_TRUE(tovra::test::ReadText(again->Files()[0].TempDataPath()) == kept);
    again->SetStatus(RS_Complete);
    again->Finish();
  }
}

TEST_F(ReceiveStorage, AFileTheChainFinishedIsKeptAsItStandsAcrossSendings) {
  // two.bin is sent with redundancy: four packets of a 3,000-byte file.
  const std::vector<SentFile> files = {{"one.bin", 3, 3 * kPacket, 3 * kPacket},
                                       {"two.bin", 4, 3000, 4 * kPacket}};
  const auto part = TransmissionPart("Daily", kPacket, files);
  const std::string decoded(3000, 'd');
  const struct {
    const char* what;
    std::int32_t verdict;
    bool markKept;
    std::function<void(const std::string&)> touch;  // what happens to the data file between the sendings
    bool kept;
  } cases[] = {
      {"repaired", RS_Repaired, true, [](const std::string&) {}, true},
      {"complete", RS_Complete, true, [](const std::string&) {}, true},
      {"not through the chain", RS_Complete, false, [](const std::string&) {}, false},
      {"data file cut", RS_Repaired, true, [](const std::string& p) { fs::resize_file(p, 2999); }, false},
      {"data file gone", RS_Repaired, true, [](const std::string& p) { fs::remove(p); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(ResumePath());
    std::string temp;
    {
      auto first = Start(part);
      Receive(first->Files()[0], {0});
      Receive(first->Files()[1], {0, 1, 3});
      // The chain repaired and decoded two.bin in place; one.bin is short.
      temp = first->Files()[1].TempDataPath();
      tovra::test::WriteText(temp, decoded);
      first->Files()[1].SetStatus(c.verdict);
      if (c.markKept) first->Files()[1].MarkKept();
      first->SetStatus(RS_Incomplete);
      first->Finish();
    }
    c.touch(temp);
    auto again = Start(part);
    FileReceiveState& two = again->Files()[1];
    EXPECT_EQ(again->Files()[0].Bitmap().CountSet(), 1);
    EXPECT_EQ(two.Kept(), c.kept);
    if (c.kept) {
      EXPECT_EQ(two.Status(), c.verdict);
      EXPECT_EQ(two.Bitmap().CountSet(), 4);
      EXPECT_TRUE(tovra::test::ReadText(temp) == decoded);  // not resized for a reception
      // Its packets of this sending are not written over the decoded data.
      Receive(two, {2});
      EXPECT_EQ(two.Received(), 0u);
      EXPECT_TRUE(tovra::test::ReadText(temp) == decoded);
    } else {
      EXPECT_EQ(two.Status(), RS_Incomplete);
      EXPECT_EQ(two.Bitmap().CountSet(), 0);
      EXPECT_EQ(fs::file_size(temp), 4 * kPacket);
    }
    // Still incomplete: a kept file stays kept for the sending after.
    again->SetStatus(RS_Incomplete);
    again->Finish();
    auto third = Start(part);
    EXPECT_EQ(third->Files()[1].Kept(), c.kept);
    third->SetStatus(RS_Complete);
    third->Finish();
  }
}

TEST_F(ReceiveStorage, PacketsAreNotRestoredIntoADataFileAStepRewrote) {
  // Stopped after a repair decoded the data in place but before the resume
  // file was written: the resume file still holds the earlier bitmap.
  const auto part = TransmissionPart("Daily", kPacket, {{"two.bin", 4, 3000, 4 * kPacket}});
  std::string temp;
  {
    auto first = Start(part);
    Receive(first->Files()[0], {0, 1});
    first->SetStatus(RS_Incomplete);
    temp = first->Files()[0].TempDataPath();
    first->Finish();
  }
  tovra::test::WriteText(temp, std::string(3000, 'd'));
  auto again = Start(part);
  EXPECT_FALSE(again->Files()[0].Restored());
  EXPECT_EQ(again->Files()[0].Bitmap().CountSet(), 0);
  EXPECT_EQ(fs::file_size(temp), 4 * kPacket);
}

TEST_F(ReceiveStorage, AResumeFileThatDoesNotMatchIsEmptiedAndTrustedInNothing) {
  const std::vector<SentFile> files = {{"one.bin", 9, 9 * kPacket, 9 * kPacket},
                                       {"two.bin", 9, 9 * kPacket, 9 * kPacket}};
  const auto part = TransmissionPart("News", kPacket, files);
  std::string good;
  {
    auto first = Start(part);
    Receive(first->Files()[0], {0, 1, 2});
    Receive(first->Files()[1], {3});
    first->SetStatus(RS_Incomplete);
    first->Finish();
    good = tovra::test::ReadText(ResumePath());
  }
  const std::size_t entry0 = 64 + 4;
  const std::size_t entry1 = entry0 + 64 + 7 + 2;
  const auto patched = [&](std::size_t at, std::uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"another name", patched(56, 0x0000574F)},
      {"another packet size", patched(16, 512)},
      {"version 1", patched(4, 0x00010000)},
      {"another transmission", patched(12, 8)},
      {"no magic", patched(0, 0)},
      {"header past the file", patched(8, 1000)},
      {"an entry past the file's end", patched(entry1, 1000)},
      {"an entry shorter than its fields", patched(entry0, 10)},
      {"an entry path past the entry", patched(entry0 + 48, 500)},
      {"more entries than stated", patched(32, 3)},
      {"one file unmatched", patched(entry1 + 20, 999)},  // its modification time
      {"the same entry twice", good.substr(0, entry1) + good.substr(entry0, entry1 - entry0)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"longer than it could be", good + "x"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(ResumePath(), std::ios::binary | std::ios::trunc) << c.file;
    auto state = Start(part);
    EXPECT_TRUE(state->NewResumeFile()) << c.what;
    EXPECT_EQ(fs::file_size(ResumePath()), 0u) << c.what;
    for (FileReceiveState& f : state->Files()) {
      EXPECT_EQ(f.Bitmap().CountSet(), 0) << c.what;
      EXPECT_FALSE(f.Restored()) << c.what;
    }
  }
  std::ofstream(ResumePath(), std::ios::binary | std::ios::trunc) << good;
  auto state = Start(part);
  EXPECT_FALSE(state->NewResumeFile());
  EXPECT_EQ(state->Files()[0].Bitmap().CountSet(), 3);
}

TEST_F(ReceiveStorage, OneReceiverAtATimeHoldsAResumeFile) {
  const auto part = TransmissionPart("T", kPacket, {{"a.bin", 1, 10, 10}});
  auto first = Start(part);
  Start(part, -1);
  first->SetStatus(RS_Incomplete);
  first->Finish();
  Start(part);
}

}  // namespace

namespace {

void SetReceiveDword(const char* name, DWORD value) {
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
}

// Announcements of many packets whose sizes agree with their counts: 5e6
// packets of 1 KB take a bitmap of 625,000 bytes each, and as much of the
// resume folder once left incomplete.
TEST_F(ReceiveStorage, BitmapsAndResumeFilesOfAllReceptionsStayWithinTheirBudgets) {
  SetReceiveDword("BitmapMemoryLimitMB", 1);
  SetReceiveDword("ResumeFolderLimitMB", 1);
  const std::uint64_t bitmaps_before = BitmapGrant::InUse();
  const std::uint64_t packets = 5000000;
  const auto big = [&](const std::string& name) {
    return TransmissionPart(name, kPacket, {{name + ".bin", packets, packets * kPacket, packets * kPacket}});
  };
  auto first = Start(big("a"), 0, 100);
  EXPECT_EQ(BitmapGrant::InUse(), bitmaps_before + 625000);
  // A second one at the same time would pass the bitmap budget: refused
  // before any of its files is made.
  auto second = Start(big("b"), -1, 101);
  EXPECT_FALSE(fs::exists(home_.folder().path() + "/temp/b.bin.101.ZDT"));
  EXPECT_FALSE(fs::exists(home_.folder().path() + "/resume/101.ZTI"));
  second.reset();
  EXPECT_EQ(BitmapGrant::InUse(), bitmaps_before + 625000);

  // Left incomplete, the first keeps its resume file: the folder's budget
  // now refuses another such reception, though the memory is back.
  ASSERT_EQ(first->Finish(), 0);
  first.reset();
  EXPECT_EQ(BitmapGrant::InUse(), bitmaps_before);
  EXPECT_GT(fs::file_size(home_.folder().path() + "/resume/100.ZTI"), 625000u);
  // The folder's budget is full: the transmission at rest gives way to a new
  // one, its data with it.
  auto third = Start(big("c"), 0, 102);
  EXPECT_FALSE(fs::exists(home_.folder().path() + "/resume/100.ZTI"));
  EXPECT_FALSE(fs::exists(home_.folder().path() + "/temp/a.bin.100.ZDT"));
  third.reset();

  // A normal file still fits, and a complete one gives its share back.
  const std::uint64_t resume_before = ResumeGrant::InUse();
  auto normal = Start(TransmissionPart("n", kPacket, {{"n.txt", 2, 2000, 2048}}), 0, 200);
  Receive(normal->Files()[0], {0, 1});
  normal->SetStatus(RS_Complete);
  ASSERT_EQ(normal->Finish(), 0);
  normal.reset();
  EXPECT_EQ(ResumeGrant::InUse(), resume_before);
  EXPECT_EQ(BitmapGrant::InUse(), bitmaps_before);
}

// Resume files of 312,500-byte bitmaps (2.5e6 packets of 1 KB): three fit in
// a budget of 1 MB, a fourth does not.
std::vector<std::uint8_t> Large(const std::string& name, std::uint64_t packets = 2500000) {
  return TransmissionPart(name, kPacket, {{name + ".bin", packets, packets * kPacket, packets * kPacket}});
}

class ResumeBudget : public ReceiveStorage {
 protected:
  void SetUp() override {
    ReceiveStorage::SetUp();
    SetReceiveDword("BitmapMemoryLimitMB", 64);
    SetReceiveDword("ResumeFolderLimitMB", 1);
  }
  // Transmission id left incomplete (one packet came), its files last heard
  // of days ago.
  void LeaveAtRest(std::uint32_t id, int days_ago, std::uint64_t packets = 2500000) {
    auto state = Start(Large(std::string("t").append(std::to_string(id)), packets), 0, id);
    Receive(state->Files()[0], {0});
    ASSERT_EQ(state->Finish(), 0);
    const std::string data = state->Files()[0].TempDataPath();
    state.reset();
    const std::time_t t = std::time(nullptr) - days_ago * 24 * 3600;
    const timespec times[2] = {{t, 0}, {t, 0}};
    for (const std::string& f : {data, Resume(id)}) ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0) << f;
  }
  std::string Resume(std::uint32_t id) const { return home_.folder().path() + "/resume/" + std::to_string(id) + ".ZTI"; }
  std::string Data(std::uint32_t id) const {
    return home_.folder().path() + "/temp/t" + std::to_string(id) + ".bin." + std::to_string(id) + ".ZDT";
  }
};

// Its own resume file is already counted at rest: a retransmission needs
// only what its file grows by.
TEST_F(ResumeBudget, ARetransmissionCountsItsOwnResumeFileOnce) {
  LeaveAtRest(100, 0, 5000000);
  ASSERT_GT(fs::file_size(Resume(100)), 625000u);
  auto again = Start(Large("t100", 5000000), 0, 100);
  EXPECT_FALSE(again->NewResumeFile());
  EXPECT_TRUE(again->Files()[0].Bitmap().IsSet(0));
  EXPECT_TRUE(fs::exists(Data(100)));
}

// Resume files removed by hand are no longer counted, without a restart.
TEST_F(ResumeBudget, TheBudgetCountsWhatTheFolderReallyHolds) {
  LeaveAtRest(100, 0, 5000000);
  fs::remove(Resume(100));
  fs::remove(Data(100));
  auto next = Start(Large("t101", 5000000), 0, 101);
  // Only what the live reception reserved: its file is still empty.
  EXPECT_EQ(ResumeGrant::InUse(), ResumeHeaderSize(4) + ResumeEntrySize(8, 625000));
}

TEST_F(ResumeBudget, TheOldestTransmissionAtRestGivesWayNeverALiveOne) {
  LeaveAtRest(100, 1);
  LeaveAtRest(101, 3);
  LeaveAtRest(102, 2);
  const auto at_rest = [&](std::vector<std::uint32_t> ids) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t id = 100; id < 103; ++id) {
      EXPECT_EQ(fs::exists(Resume(id)), fs::exists(Data(id))) << id;
      if (fs::exists(Resume(id))) found.push_back(id);
    }
    return found == ids;
  };
  auto a = Start(Large("t103"), 0, 103);
  EXPECT_TRUE(at_rest({100, 102}));
  auto b = Start(Large("t104"), 0, 104);
  EXPECT_TRUE(at_rest({100}));
  auto c = Start(Large("t105"), 0, 105);
  EXPECT_TRUE(at_rest({}));
  // Only live receptions left: refused, nothing made.
  Start(Large("t106"), -1, 106).reset();
  EXPECT_FALSE(fs::exists(Resume(106)));
  for (std::uint32_t id = 103; id < 106; ++id) EXPECT_TRUE(fs::exists(Resume(id))) << id;
}

// On a disk of 16 MB that keeps 4 MB free, two transmissions of 4 MB files
// left at rest with their first region reserved: a floor raised to 6 MB
// refuses a new one, which starts with 4 MB, until the older's data gives
// way.
TEST_F(ReceiveStorage, BelowTheFloorTheOldestDataAtRestGivesWay) {
  const std::string temp = home_.folder().path() + "/temp";
  SmallDisk disk;
  if (std::string why; !disk.Mount(temp, &why)) GTEST_SKIP() << why;
  SetReceiveDword("MinimumFreeSpaceMB", 4);
  const auto part = [](const std::string& name) {
    return TransmissionPart(name, kPacket, {{name + ".bin", 4096, 4096 * kPacket, 4096 * kPacket}});
  };
  for (const auto& [id, days] : {std::pair{100u, 2}, std::pair{101u, 1}}) {
    auto state = Start(part(std::string("f").append(std::to_string(id))), 0, id);
    Receive(state->Files()[0], {0});
    ASSERT_EQ(state->Finish(), 0);
    const std::time_t t = std::time(nullptr) - days * 24 * 3600;
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, state->Files()[0].TempDataPath().c_str(), times, 0), 0);
  }
  SetReceiveDword("MinimumFreeSpaceMB", 6);
  auto next = Start(part("f102"), 0, 102);
  EXPECT_FALSE(fs::exists(temp + "/f100.bin.100.ZDT"));
  EXPECT_FALSE(fs::exists(home_.folder().path() + "/resume/100.ZTI"));
  EXPECT_TRUE(fs::exists(temp + "/f101.bin.101.ZDT"));
  EXPECT_TRUE(fs::exists(home_.folder().path() + "/resume/101.ZTI"));
  next.reset();
  // A floor that giving up all there is would not reach refuses, and
  // nothing is given up for it.
  SetReceiveDword("MinimumFreeSpaceMB", 13);
  Start(part("f103"), -1, 103).reset();
  EXPECT_FALSE(fs::exists(temp + "/f103.bin.103.ZDT"));
  EXPECT_TRUE(fs::exists(temp + "/f101.bin.101.ZDT"));
}

// Each file of a set-up must find the floor free besides its own first
// region: files whose regions together pass what is above the floor are
// all taken (their data takes the disk only as it comes), and one whose
// region the disk has not room for refuses the transmission, whatever the
// files before it found.
TEST_F(ReceiveStorage, EachFileOfASetUpIsHeldToTheFloorOnItsOwn) {
  const std::string temp = home_.folder().path() + "/temp";
  SmallDisk disk;
  if (std::string why; !disk.Mount(temp, &why)) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    DWORD floor_mb;
    std::vector<std::uint64_t> packets;  // of each file, kPacket bytes each
    int expect;
  };
  const Case cases[] = {
      {"eight regions of 2 MB above a floor of 4 MB", 4, std::vector<std::uint64_t>(8, 2048), 0},
      {"a small file, then a region of 8 MB above a floor of 10 MB", 10, {4, 16384}, -1},
      {"many small files, then that region", 10, {4, 4, 4, 4, 4, 4, 4, 4, 16384}, -1},
  };
  std::uint32_t id = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetReceiveDword("MinimumFreeSpaceMB", c.floor_mb);
    std::vector<SentFile> files;
    for (std::size_t i = 0; i < c.packets.size(); ++i) {
      const std::uint64_t bytes = c.packets[i] * kPacket;
      files.push_back({std::string("f").append(std::to_string(i)).append(".bin"), c.packets[i], bytes, bytes});
    }
    auto state = Start(TransmissionPart("F", kPacket, files), c.expect, ++id);
    std::size_t data_files = 0;
    for (const auto& e : fs::directory_iterator(temp)) data_files += e.path().extension() == ".ZDT" ? 1 : 0;
    EXPECT_EQ(data_files, c.expect == 0 ? c.packets.size() : 0u);
    state.reset();
    for (const auto& e : fs::directory_iterator(temp)) {
      if (e.path().extension() == ".ZDT") fs::remove(e.path());
    }
  }
}

// The end of a reception writes its resume file from the bitmaps as they
// are, not from a copy of them.
TEST_F(ResumeBudget, TheResumeFileIsWrittenWithoutASecondCopyOfTheBitmaps) {
  SetReceiveDword("ResumeFolderLimitMB", 64);
  const std::uint64_t packets = 64000000;  // a bitmap of 8 MB
  auto state = Start(Large("t100", packets), 0, 100);
  Receive(state->Files()[0], {0, packets - 1});
  gLargestAllocation = 0;
  gWatching = true;
  ASSERT_EQ(state->Finish(), 0);
  gWatching = false;
  EXPECT_LT(gLargestAllocation.load(), 1u << 20);
  state.reset();
  EXPECT_EQ(fs::file_size(Resume(100)), ResumeHeaderSize(4) + ResumeEntrySize(8, 8000000));
  auto again = Start(Large("t100", packets), 0, 100);
  EXPECT_FALSE(again->NewResumeFile());
  EXPECT_TRUE(again->Files()[0].Bitmap().IsSet(0));
  EXPECT_TRUE(again->Files()[0].Bitmap().IsSet(packets - 1));
  EXPECT_EQ(again->Files()[0].Bitmap().CountSet(), 2);
}

// A set-up reads the receive settings once for all its files; a change
// signalled after it applies to the next reception.
TEST_F(ReceiveStorage, AChangedReceiveFolderAppliesToTheNextReception) {
  auto first = Start(TransmissionPart("T", kPacket, {{"a.txt", 1, 10, 10}, {"b.txt", 1, 10, 10}}));
  for (FileReceiveState& f : first->Files()) EXPECT_EQ(f.LocalFolder(), home_.folder().path() + "/recv");
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\VirtualDir"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("\\", home_.folder().path() + "/moved"), ERROR_SUCCESS);
  ASSERT_TRUE(SetNamedEvent(kReceiveDirectoriesEvent));
  auto second = Start(TransmissionPart("T", kPacket, {{"a.txt", 1, 10, 10}, {"b.txt", 1, 10, 10}}), 0, kId + 1);
  for (FileReceiveState& f : second->Files()) EXPECT_EQ(f.LocalFolder(), home_.folder().path() + "/moved");
}

TEST_F(ReceiveStorage, AVirtualPathNamingTheReceiveFolderIsRefusedBeforeAnythingIsMade) {
  const std::uint64_t bitmaps_before = BitmapGrant::InUse();
  const std::uint64_t resume_before = ResumeGrant::InUse();
  for (const char* path : {"\\", ".", "\\.\\", "/./"}) {
    Start(TransmissionPart("T", kPacket, {{path, 1, 10, 10}}), -1).reset();
    EXPECT_FALSE(fs::exists(ResumePath())) << path;
    EXPECT_TRUE(!fs::exists(home_.folder().path() + "/temp") || fs::is_empty(home_.folder().path() + "/temp")) << path;
  }
  EXPECT_EQ(BitmapGrant::InUse(), bitmaps_before);
  EXPECT_EQ(ResumeGrant::InUse(), resume_before);
}

}  // namespace

namespace {

// Files of one name in different folders land in one temporary folder: each
// gets a data file of its own, the file's index telling them apart, and a
// retransmission finds each again.
TEST_F(ReceiveStorage, FilesOfOneNameInDifferentFoldersKeepTheirDataApart) {
  const std::vector<std::uint8_t> part = TransmissionPart(
      "T", kPacket, {{"docs\\README", 2, 2048, 2048}, {"src\\README", 2, 2048, 2048}, {"other.txt", 1, 10, 10}});
  auto first = Start(part);
  std::vector<std::string> names;
  for (FileReceiveState& f : first->Files()) names.push_back(fs::path(f.TempDataPath()).filename());
  EXPECT_EQ(names, (std::vector<std::string>{"README.7_0.ZDT", "README.7_1.ZDT", "other.txt.7.ZDT"}));
  Receive(first->Files()[0], {0});
  Receive(first->Files()[1], {1});
  EXPECT_EQ(tovra::test::ReadText(first->Files()[0].TempDataPath()), std::string(kPacket, 'A') + std::string(kPacket, '\0'));
  EXPECT_EQ(tovra::test::ReadText(first->Files()[1].TempDataPath()), std::string(kPacket, '\0') + std::string(kPacket, 'B'));
  first->SetStatus(RS_Incomplete);
  first->Finish();

  auto again = Start(part);
  EXPECT_FALSE(again->NewResumeFile());
  EXPECT_TRUE(again->Files()[0].Bitmap().IsSet(0));
  EXPECT_FALSE(again->Files()[0].Bitmap().IsSet(1));
  EXPECT_TRUE(again->Files()[1].Bitmap().IsSet(1));
  EXPECT_FALSE(again->Files()[1].Bitmap().IsSet(0));
}

TEST_F(ReceiveStorage, StoredEntriesFindTheirFilesInAnyOrderAndFilesOfOnePathEachTakeTheirOwn) {
  // Two files of one path that differ in their sizes, and one other file.
  const std::vector<SentFile> files = {
      {"same.bin", 3, 3 * kPacket, 3 * kPacket}, {"other.bin", 2, 2 * kPacket, 2 * kPacket},
      {"same.bin", 5, 5 * kPacket, 5 * kPacket}};
  const auto part = TransmissionPart("Mixed", kPacket, files);
  std::vector<std::size_t> sizes;
  std::string stored;
  {
    auto first = Start(part);
    Receive(first->Files()[0], {0});
    Receive(first->Files()[1], {1});
    Receive(first->Files()[2], {4});
    for (const FileReceiveState& f : first->Files()) sizes.push_back(f.SavedSize());
    first->SetStatus(RS_Incomplete);
    first->Finish();
    stored = tovra::test::ReadText(ResumePath());
  }
  // The entries written back last first.
  const std::size_t header = stored.size() - sizes[0] - sizes[1] - sizes[2];
  std::string reversed = stored.substr(0, header);
  for (std::size_t i = 3, at = stored.size(); i-- > 0;) {
    at -= sizes[i];
    reversed += stored.substr(at, sizes[i]);
  }
  ASSERT_NE(reversed, stored);
  std::ofstream(ResumePath(), std::ios::binary | std::ios::trunc) << reversed;

  auto again = Start(part);
  EXPECT_FALSE(again->NewResumeFile());
  const std::uint64_t kept[] = {0, 1, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    const PacketBitmap& bitmap = again->Files()[i].Bitmap();
    EXPECT_TRUE(again->Files()[i].Restored()) << i;
    EXPECT_EQ(bitmap.CountSet(), 1) << i;
    EXPECT_TRUE(bitmap.IsSet(kept[i])) << i;
  }
}

}  // namespace
