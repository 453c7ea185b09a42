#include "receiver/file/file_receiver.h"

#include "codec/pavick/pavick.h"
#include "component/post_processor.h"
#include "component/repository.h"
#include "component/diagnostic_log.h"
#include "component/tests/diagnostic_lines.h"
#include "component/tests/repository_home.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "plugin/class_id_list.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/tests/control_builder.h"
#include "receiver/core/tests/receive_folders.h"
#include "receiver/core/tests/tree_helpers.h"
#include "receiver/core/transmission_info.h"
#include "receiver/steps/post_processing_steps.h"
#include "test_support/small_disk.h"
#include "test_support/text_files.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sys/mount.h>
#include <thread>
#include <utime.h>

using namespace tovra;
using namespace receivertest;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kId = 7;
constexpr std::uint32_t kPacket = 16;
constexpr int kProbeStep = 9100;

// The control-packet object a protocol manager hands over, with announcement
// properties when given some.
class TestPacket final : public IControlPacket, public IAnnouncementData {
 public:
  TestPacket(Bytes record, std::map<std::uint32_t, Bytes> properties, bool announces)
      : record_(std::move(record)), properties_(std::move(properties)), announces_(announces) {}

  int QueryInterface(const zqID& iid, void** out) override {
    if (!out) return REP_E_POINTER;
    if (iid == ISupport::IID || iid == IControlPacket::IID) {
      *out = static_cast<IControlPacket*>(this);
    } else if (iid == IAnnouncementData::IID && announces_) {
      *out = static_cast<IAnnouncementData*>(this);
    } else {
      *out = nullptr;
      return REP_E_NOINTERFACE;
    }
    ++refs_;
    return REP_OK;
  }
  int AddRef() override { return ++refs_; }
  int Release() override { return --refs_; }  // the test owns the object
  int Reserved3() override { return -1; }
  int Reserved4() override { return -1; }
  const void* GetData() override { return record_.empty() ? nullptr : record_.data(); }
  std::int32_t GetSize() override { return static_cast<std::int32_t>(record_.size()); }
  int GetProperty(std::uint32_t id, void* buffer, std::int32_t* length) override {
    auto it = properties_.find(id);
    if (it == properties_.end() || *length < static_cast<std::int32_t>(it->second.size())) return -1;
    std::memcpy(buffer, it->second.data(), it->second.size());
    *length = static_cast<std::int32_t>(it->second.size());
    return 0;
  }
  int Refs() const { return refs_; }
  ISupport* Object() { return static_cast<IControlPacket*>(this); }

 private:
  Bytes record_;
  std::map<std::uint32_t, Bytes> properties_;
  bool announces_;
  int refs_ = 0;
};

// An object that serves ISupport only.
class NotAPacket final : public ISupport {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    *out = iid == ISupport::IID ? this : nullptr;
    return *out ? REP_OK : REP_E_NOINTERFACE;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
};

// What the probe step saw, one row per call.
struct Seen {
  std::string where;  // "file <i>" or "transmission"
  Bytes data;
  std::int32_t transmission_status = -1;
  std::vector<std::int32_t> file_statuses;
  std::vector<Bytes> bitmaps;
  std::vector<bool> kept;  // marked as kept from an earlier sending
  std::vector<std::string> temp_paths;
  std::vector<std::string> virtual_paths;
  TransmissionStatusRecord status{};
  TransmissionKeyRecord key{};
  std::string name;
  Bytes guid;
};
std::vector<Seen> gSeen;
std::int32_t gSetFileStatus = -1;  // the probe sets every file it is given to this
std::vector<std::string> gLog;

Bytes RecordOf(ITransmissionInfo* info, TINode parent, std::uint32_t id) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(parent, id, &length, &data, nullptr) != 0) return {};
  const auto* p = static_cast<const std::uint8_t*>(data);
  return Bytes(p, p + length);
}

class ProbeStep final : public Component<ProbeStep, IPostProcessor> {
 public:
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override {
    Seen s;
    std::uint32_t id = 0;
    if (file) info->GetNode(file, &id, nullptr, nullptr);
    s.where = file ? "file " + std::to_string(id) : "transmission";
    s.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
    const Bytes status = RecordOf(info, nullptr, TI_TransmissionStatus);
    if (status.size() == sizeof s.status) std::memcpy(&s.status, status.data(), sizeof s.status);
    s.transmission_status = s.status.status;
    const Bytes key = RecordOf(info, nullptr, TI_TransmissionKey);
    if (key.size() == sizeof s.key) std::memcpy(&s.key, key.data(), sizeof s.key);
    const Bytes name = RecordOf(info, nullptr, TI_PublicationName);
    if (!name.empty()) s.name = std::string(name.begin(), name.end() - 1);
    s.guid = RecordOf(info, nullptr, TI_AnnouncementGuid);
    TINode list = nullptr;
    info->FindRecord(nullptr, TI_FileList, &list);
    for (std::uint32_t i = 0; i < s.status.file_count; ++i) {
      TINode node = nullptr;
      void* record = nullptr;
      if (info->FindRecord(list, i, &node) != 0 || info->GetNode(node, nullptr, nullptr, &record) != 0) break;
      auto* r = static_cast<ReceivedFileRecord*>(record);
      s.file_statuses.push_back(r->status);
      s.temp_paths.push_back(r->temp_data_path ? r->temp_data_path : "(null)");
      s.virtual_paths.push_back(r->virtual_path ? r->virtual_path : "(null)");
      s.bitmaps.push_back(RecordOf(info, node, TI_PacketBitmap));
      TINode kept = nullptr;
      s.kept.push_back(info->FindRecord(node, TI_KeptData, &kept) == 0);
      if (gSetFileStatus >= 0 && node == file) r->status = gSetFileStatus;
    }
    gSeen.push_back(s);
    return 0;
  }
};

class TestLogger final : public ILogger {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    *out = iid == ISupport::IID || iid == ILogger::IID ? this : nullptr;
    return *out ? REP_OK : REP_E_NOINTERFACE;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int Log(int type, int category, std::uint32_t event_id, int level, const char* text) override {
    gLog.push_back(std::to_string(type) + " " + std::to_string(category) + " " + std::to_string(event_id) + " " +
                   std::to_string(level) + " " + text);
    return 1;
  }
};
TestLogger gLogger;

constexpr zqID kProbeClass = {0xC1000001, 0xC78D, 0x11D2, {1, 2, 3, 4, 5, 6, 7, 8}};

template <class T>
int Make(ISupport*, const zqID&, const zqID& iid, void** out) {
  return CreateModuleObject<T>(iid, out);
}
int MakeLogger(ISupport*, const zqID&, const zqID& iid, void** out) { return gLogger.QueryInterface(iid, out); }

// A step list that runs the probe with this data.
std::string ProbeList(const std::string& data) {
  TaggedListWriter w;
  w.Add(kProbeStep, B(data));
  const Bytes b = w.Bytes();
  return std::string(b.begin(), b.end());
}

// The control record of a file transmission: record type 2, then the part.
Bytes Record(Bytes part, std::uint32_t type = 2) {
  Bytes r(4 + part.size());
  r[0] = static_cast<std::uint8_t>(type);
  std::copy(part.begin(), part.end(), r.begin() + 4);
  return r;
}

// The part with other packet counts than one cycle of every file's packets.
Bytes WithCycles(Bytes part, std::uint64_t packets, std::uint64_t cycle) {
  for (int i = 0; i < 8; ++i) {
    part[20 + i] = static_cast<std::uint8_t>(packets >> (8 * i));
    part[28 + i] = static_cast<std::uint8_t>(cycle >> (8 * i));
  }
  return part;
}

Bytes DataPacket(std::uint64_t n, const std::string& payload) {
  Bytes p(8 + payload.size());
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::memcpy(p.data() + 8, payload.data(), payload.size());
  return p;
}

// The payload of packet n: 16 bytes naming it.
std::string Payload(std::uint64_t n, std::size_t size = kPacket) {
  std::string s = "packet " + std::to_string(n) + std::string(kPacket, '.');
  return s.substr(0, size);
}

class Receiving : public tovra::test::RepositoryHome {
 protected:
  void SetUp() override {
    RepositoryHome::SetUp();
    dir_ = home_.folder().path();
    gSeen.clear();
    gLog.clear();
    gSetFileStatus = -1;
    UseReceiveFolders(dir_);
    map_ = std::make_unique<ReceiveDirectoryMap>();
    Repository::RegisterFactoryDirect(kTransmissionInfoClass, "test", &Make<TransmissionInfo>, true, true);
    Repository::RegisterFactoryDirect(kProbeClass, "test", &Make<ProbeStep>, true, true);
    Repository::RegisterFactoryDirect(CLSID_Logger, "test", &MakeLogger, true, true);
    RSPPCID.Write(kProbeStep, kProbeClass);
  }
  void TearDown() override {
    receivers_.clear();
    RepositoryHome::TearDown();
  }

  // A new receiver, released at the end of the test.
  IReceiver* NewReceiver() {
    auto* r = new FileReceiver(std::make_unique<TransmissionReceiveState>(*map_, dir_ + "/resume"));
    void* out = nullptr;
    EXPECT_EQ(r->QueryInterface(IReceiver::IID, &out), REP_OK);
    receivers_.emplace_back(static_cast<IReceiver*>(out));
    return receivers_.back().get();
  }
  // A receiver that took this record.
  IReceiver* Started(const Bytes& record, int expect = 0, std::map<std::uint32_t, Bytes> properties = {}) {
    packets_.push_back(std::make_unique<TestPacket>(record, std::move(properties), true));
    IReceiver* r = NewReceiver();
    EXPECT_EQ(r->OnControlPacket(kId, packets_.back()->Object(), 0), expect);
    return r;
  }
  static int Send(IReceiver* r, std::uint64_t n, const std::string& payload) {
    const Bytes p = DataPacket(n, payload);
    return r->OnDataPacket(p.data(), static_cast<std::int32_t>(p.size()));
  }
  std::string Temp(const std::string& name) const { return tovra::test::ReadText(dir_ + "/temp/" + name + ".7.ZDT"); }
  std::string ResumePath() const { return dir_ + "/resume/7.ZTI"; }

  struct Releaser {
    void operator()(IReceiver* r) const { r->Release(); }
  };
  std::string dir_;  // the test's folder
  std::unique_ptr<ReceiveDirectoryMap> map_;
  std::vector<std::unique_ptr<TestPacket>> packets_;
  std::vector<std::unique_ptr<IReceiver, Releaser>> receivers_;
};

TEST_F(Receiving, ControlPacketsThatAreRefused) {
  const Bytes good = TransmissionPart("T", kPacket, {{"a.bin", 1, 4, 4}});
  Bytes claims_more = good;
  claims_more[0] += 1;
  const struct {
    const char* what;
    Bytes record;
  } cases[] = {
      {"record type 3", Record(good, 3)},
      {"a part longer than the record", Record(claims_more)},
      {"no record at all", {}},
      {"shorter than its type", {2, 0}},
      {"a file count past the part", [&] {
         Bytes p = good;
         p[36] = 2;
         return Record(p);
       }()},
  };
  for (const auto& c : cases) {
    IReceiver* r = Started(c.record, -15);
    EXPECT_EQ(static_cast<FileReceiver*>(r)->CurrentState(), FileReceiver::kFailed) << c.what;
    EXPECT_EQ(Send(r, 0, "abcd"), -1) << c.what;
    EXPECT_EQ(r->PostProcess(), -1) << c.what;
  }
  NotAPacket other;
  EXPECT_EQ(NewReceiver()->OnControlPacket(kId, &other, 0), -15);
  EXPECT_EQ(NewReceiver()->OnControlPacket(kId, nullptr, 0), -15);
  EXPECT_TRUE(gSeen.empty());  // no step ran for any of them

  // A second control packet fails the receiver that took the first.
  IReceiver* r = Started(Record(good));
  EXPECT_EQ(r->OnControlPacket(kId, packets_.back()->Object(), 0), -1);
  EXPECT_EQ(Send(r, 0, "abcd"), -1);
  EXPECT_EQ(r->PostProcess(), -1);
}

TEST_F(Receiving, PacketsLandInTheirFileAndCycle) {
  // Two files of 3 and 2 packets, 5 packets a cycle, two cycles.
  const Bytes part = WithCycles(TransmissionPart("T", kPacket, {{"one.bin", 3, 48, 48}, {"two.bin", 2, 32, 32}}), 10, 5);
  IReceiver* r = Started(Record(part));
  const struct {
    std::uint64_t n;
    int answer;
  } sends[] = {
      {7, 1},   // packet 2 of the first file, second cycle
      {3, 1},   // back into the first cycle's second file
      {0, 1},   // and back again to the first file
      {12, 1},  // past the transmission: nothing written
      {1, 1}, {2, 1}, {4, 1},
      {9, 0},   // packet 1 of the second file: the transmission's last
  };
  for (const auto& s : sends) EXPECT_EQ(Send(r, s.n, Payload(s.n)), s.answer) << s.n;
  const Bytes tiny = {1, 2, 3};
  EXPECT_EQ(r->OnDataPacket(tiny.data(), 3), -1);  // shorter than its number
  EXPECT_EQ(r->OnDataPacket(nullptr, 8), -1);
  EXPECT_EQ(Temp("one.bin"), Payload(0) + Payload(1) + Payload(7));
  EXPECT_EQ(Temp("two.bin"), Payload(3) + Payload(4));  // 9 repeats 4: not written again
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_FALSE(fs::exists(ResumePath()));  // complete

  // A sender that states no packets per cycle (its files all empty) gets its
  // packets refused.
  const Bytes no_cycles = WithCycles(TransmissionPart("T", kPacket, {{"five.bin", 0, 0, 0}}), 2, 0);
  IReceiver* z = Started(Record(no_cycles), RCV_NOTHINGTORECEIVE);
  EXPECT_EQ(Send(z, 1, Payload(1)), -1);
}

TEST_F(Receiving, TheChainSeesTheReceptionAndItsVerdictsComeBack) {
  const Bytes part = TransmissionPart("Evening News", kPacket,
                                      {{"a.txt", 3, 40, 40, 1000, 0, 0x20, "", ProbeList("for a")},
                                       {"dir\\b.txt", 2, 20, 20, 2000, 0, 0x20, "", ProbeList("for b")}},
                                      "\x82\x01\x00\x00\x00", ProbeList("for all"));
  const Bytes guid(16, 0xAB);
  IReceiver* r = Started(Record(part), 0,
                         {{TI_AnnouncementKey, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}},
                          {TI_AnnouncementGuid, guid},
                          {TI_SiteId, {9, 0, 0, 0}}});
  for (std::uint64_t n : {0, 1, 2, 3}) EXPECT_EQ(Send(r, n, Payload(n, n == 2 ? 8 : kPacket)), 1);
  ASSERT_EQ(r->PostProcess(), 0);  // packet 4 never came

  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0].where, "file 0");
  EXPECT_EQ(gSeen[0].data, B("for a"));
  EXPECT_EQ(gSeen[1].where, "file 1");
  EXPECT_EQ(gSeen[2].where, "transmission");
  EXPECT_EQ(gSeen[2].data, B("for all"));
  // The per-file steps see the status the files have now: a is complete, b not.
  EXPECT_EQ(gSeen[0].transmission_status, RS_Incomplete);
  const Seen& all = gSeen[2];
  EXPECT_EQ(all.file_statuses, (std::vector<std::int32_t>{RS_Complete, RS_Incomplete}));
  EXPECT_EQ(all.bitmaps[0], (Bytes{0xE0}));
  EXPECT_EQ(all.bitmaps[1], (Bytes{0x80}));
  EXPECT_EQ(all.virtual_paths, (std::vector<std::string>{"a.txt", "dir\\b.txt"}));
  EXPECT_EQ(all.temp_paths[1], dir_ + "/temp/b.txt.7.ZDT");
  EXPECT_EQ(all.name, "Evening News");
  EXPECT_EQ(all.guid, guid);
  EXPECT_EQ(all.key.transmission_id, kId);
  EXPECT_EQ(all.key.key_word1, 2u);
  EXPECT_EQ(all.key.key_word2, 1u);
  EXPECT_EQ(all.key.site_id, 9u);
  EXPECT_EQ(all.status.file_count, 2u);
  EXPECT_EQ(all.status.packets, 5u);
  EXPECT_EQ(all.status.received, 4u);
  EXPECT_EQ(all.status.missing, 1u);
  EXPECT_NE(all.status.reception_stop, 0u);
  EXPECT_EQ(Temp("a.txt"), Payload(0) + Payload(1) + Payload(2, 8));
  // Incomplete: the resume file stays.
  EXPECT_TRUE(fs::exists(ResumePath()));
  EXPECT_EQ(packets_.back()->Refs(), 1);  // the receiver holds the packet until it goes
  receivers_.clear();
  EXPECT_EQ(packets_.back()->Refs(), 0);
}

TEST_F(Receiving, ARepairedFileCompletesTheTransmission) {
  const Bytes part = TransmissionPart("T", kPacket, {{"a.bin", 2, 32, 32, 1000, 0, 0, "", ProbeList("fix")}});
  IReceiver* r = Started(Record(part));
  EXPECT_EQ(Send(r, 0, Payload(0)), 1);
  gSetFileStatus = RS_Repaired;
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(static_cast<FileReceiver*>(r)->Receive().Files()[0].Status(), RS_Repaired);
  EXPECT_EQ(static_cast<FileReceiver*>(r)->Receive().Status(), RS_Repaired);
  EXPECT_FALSE(fs::exists(ResumePath()));
  // The protocol manager reads that verdict for the reception's end line.
  void* out = nullptr;
  ASSERT_EQ(r->QueryInterface(IReceptionOutcome::IID, &out), REP_OK);
  auto* outcome = static_cast<IReceptionOutcome*>(out);
  EXPECT_EQ(outcome->TransmissionStatus(), RS_Repaired);
  outcome->Release();
}

TEST_F(Receiving, ItsVerdictIsToldOnlyOnceTheChainRan) {
  const Bytes part = TransmissionPart("T", kPacket, {{"a.bin", 2, 32, 32, 1000, 0, 0, "", ProbeList("fix")}});
  IReceiver* r = Started(Record(part));
  EXPECT_EQ(Send(r, 0, Payload(0)), 1);
  void* out = nullptr;
  ASSERT_EQ(r->QueryInterface(IReceptionOutcome::IID, &out), REP_OK);
  auto* outcome = static_cast<IReceptionOutcome*>(out);
  EXPECT_EQ(outcome->TransmissionStatus(), 0);
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(outcome->TransmissionStatus(), RS_Incomplete);  // packet 1 never came
  outcome->Release();
}

TEST_F(Receiving, AFileRepairedWhileAnotherIsShortIsNeitherReceivedNorRepairedAgain) {
  // a.bin: 40 bytes sent as three packets, its step "repairs" it.
  const Bytes record = Record(TransmissionPart("T", kPacket, {{"a.bin", 3, 40, 48, 1000, 0, 0, "", ProbeList("fix")},
                                                              {"b.bin", 2, 32, 32}}));
  IReceiver* first = Started(record);
  for (std::uint64_t n : {0, 1, 2, 3}) Send(first, n, Payload(n));
  gSetFileStatus = RS_Repaired;
  ASSERT_EQ(first->PostProcess(), 0);
  EXPECT_EQ(static_cast<FileReceiver*>(first)->Receive().Status(), RS_Incomplete);
  // What the repair made of the data: the file that was sent.
  const std::string decoded(40, 'd');
  tovra::test::WriteText(dir_ + "/temp/a.bin.7.ZDT", decoded);
  receivers_.clear();

  gSeen.clear();
  gSetFileStatus = -1;
  IReceiver* again = Started(record);
  EXPECT_EQ(static_cast<FileReceiver*>(again)->Receive().Files()[0].Status(), RS_Repaired);
  for (std::uint64_t n : {0, 1, 2, 4}) Send(again, n, Payload(n));
  ASSERT_EQ(again->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].file_statuses, (std::vector<std::int32_t>{RS_Repaired, RS_Complete}));
  EXPECT_EQ(gSeen[0].kept, (std::vector<bool>{true, false}));
  EXPECT_EQ(gSeen[0].transmission_status, RS_Complete);
  EXPECT_EQ(Temp("a.bin"), decoded);
  EXPECT_EQ(Temp("b.bin"), Payload(3) + Payload(4));
  EXPECT_FALSE(fs::exists(ResumePath()));
}

TEST_F(Receiving, AMalformedStepListIsLoggedAndTheReceiverStillFinishes) {
  const Bytes part = TransmissionPart("T", kPacket, {{"a.bin", 1, 4, 4, 1000, 0, 0, "", ProbeList("x") + "!"}});
  IReceiver* r = Started(Record(part));
  EXPECT_EQ(Send(r, 0, "abcd"), 0);
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(gLog, (std::vector<std::string>{"1 0 3758096386 10 Transmission <7>: Post Processing Failed"}));
  EXPECT_FALSE(fs::exists(ResumePath()));  // complete all the same
}

TEST_F(Receiving, NothingToReceiveStillRunsTheChain) {
  fs::create_directories(dir_ + "/recv");
  std::ofstream(dir_ + "/recv/there.txt") << "1234";
  const utimbuf t{5000, 5000};
  ASSERT_EQ(utime((dir_ + "/recv/there.txt").c_str(), &t), 0);
  const struct {
    const char* what;
    std::vector<SentFile> files;
    std::vector<std::int32_t> statuses;
  } cases[] = {
      {"every file already there", {{"there.txt", 1, 4, 4, 5000}}, {RS_AlreadyPresent}},
      {"a file of no bytes", {{"empty.txt", 0, 0, 0}}, {RS_Complete}},
      {"both", {{"empty.txt", 0, 0, 0}, {"there.txt", 1, 4, 4, 5000}}, {RS_Complete, RS_AlreadyPresent}},
  };
  for (const auto& c : cases) {
    gSeen.clear();
    const Bytes part = TransmissionPart("T", kPacket, c.files, "", ProbeList("all"));
    IReceiver* r = Started(Record(part), -17);
    EXPECT_EQ(static_cast<FileReceiver*>(r)->CurrentState(), FileReceiver::kReceiving) << c.what;
    ASSERT_EQ(r->PostProcess(), 0) << c.what;
    ASSERT_EQ(gSeen.size(), 1u) << c.what;
    EXPECT_EQ(gSeen[0].file_statuses, c.statuses) << c.what;
    EXPECT_FALSE(fs::exists(ResumePath())) << c.what;
  }
  EXPECT_TRUE(fs::exists(dir_ + "/temp/empty.txt.7.ZDT"));

  // A file of no bytes beside one still to come: complete with that one.
  const Bytes part = TransmissionPart("T", kPacket, {{"empty.txt", 0, 0, 0}, {"one.txt", 1, 3, 3}});
  IReceiver* r = Started(Record(part));
  EXPECT_EQ(Send(r, 0, "abc"), 0);
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(static_cast<FileReceiver*>(r)->Receive().Status(), RS_Complete);
}

TEST_F(Receiving, CloseWithoutPostProcessLeavesWhatARetransmissionCompletes) {
  const Bytes record = Record(TransmissionPart("T", kPacket, {{"a.bin", 3, 48, 48, 1000, 0, 0, "", ProbeList("a")},
                                                              {"b.bin", 2, 32, 32}}));
  IReceiver* first = Started(record);
  for (std::uint64_t n : {0, 2, 4}) Send(first, n, Payload(n));
  EXPECT_EQ(first->Close(), 0);
  EXPECT_TRUE(gSeen.empty());
  // 64 + 1 for the header, 64 + 5 + 1 for each entry.
  EXPECT_EQ(fs::file_size(ResumePath()), 65u + 70u + 70u);

  IReceiver* again = Started(record);
  EXPECT_EQ(static_cast<FileReceiver*>(again)->Receive().Status(), RS_Incomplete);
  EXPECT_EQ(Send(again, 1, Payload(1)), 1);
  EXPECT_EQ(Send(again, 3, Payload(3)), 1);
  ASSERT_EQ(again->PostProcess(), 0);
  // The file's step sees the transmission as complete, as it is by then.
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].transmission_status, RS_Complete);
  EXPECT_EQ(static_cast<FileReceiver*>(again)->Receive().Status(), RS_Complete);
  EXPECT_EQ(Temp("a.bin"), Payload(0) + Payload(1) + Payload(2));
  EXPECT_EQ(Temp("b.bin"), Payload(3) + Payload(4));
  EXPECT_FALSE(fs::exists(ResumePath()));
}

// A sender taking turns among files packet by packet (more of them than are
// kept open) has every packet land in its own file; what Close leaves is in
// the data files for the retransmission, which completes each of them.
TEST_F(Receiving, PacketsTakingTurnsAmongFilesLandInTheirFiles) {
  constexpr std::uint64_t kFiles = 6, kEach = 4;
  std::vector<SentFile> files;
  for (std::uint64_t f = 0; f < kFiles; ++f) {
    files.push_back({std::string("f").append(std::to_string(f)).append(".bin"), kEach, kEach * kPacket, kEach * kPacket});
  }
  const Bytes record = Record(TransmissionPart("T", kPacket, files));
  const auto whole = [](std::uint64_t f, std::uint64_t packets) {
    std::string s;
    for (std::uint64_t k = 0; k < packets; ++k) s += Payload(f * kEach + k);
    return s;
  };
  IReceiver* first = Started(record);
  for (std::uint64_t k = 0; k + 1 < kEach; ++k) {
    for (std::uint64_t f = 0; f < kFiles; ++f) EXPECT_EQ(Send(first, f * kEach + k, Payload(f * kEach + k)), 1);
  }
  EXPECT_EQ(first->Close(), 0);
  for (std::uint64_t f = 0; f < kFiles; ++f) {
    EXPECT_EQ(Temp(std::string("f").append(std::to_string(f)).append(".bin")).substr(0, (kEach - 1) * kPacket), whole(f, kEach - 1)) << f;
  }

  IReceiver* again = Started(record);
  for (std::uint64_t f = 0; f < kFiles; ++f) Send(again, f * kEach + kEach - 1, Payload(f * kEach + kEach - 1));
  ASSERT_EQ(again->PostProcess(), 0);
  EXPECT_EQ(static_cast<FileReceiver*>(again)->Receive().Status(), RS_Complete);
  for (std::uint64_t f = 0; f < kFiles; ++f) EXPECT_EQ(Temp(std::string("f").append(std::to_string(f)).append(".bin")), whole(f, kEach)) << f;
  EXPECT_FALSE(fs::exists(ResumePath()));
}

// Files taking turns packet by packet, one more of them than are set aside
// (a window of several small files), all stay open while they take turns:
// each one's packets are written once, when it ends, not at every turn.
TEST_F(Receiving, FilesTakingTurnsOneMoreThanAreSetAsideStayOpen) {
  constexpr std::uint64_t kFiles = FileReceiver::kSetAside + 1, kEach = 3;
  std::vector<SentFile> files;
  for (std::uint64_t f = 0; f < kFiles; ++f) {
    files.push_back({std::string("t").append(std::to_string(f)).append(".bin"), kEach, kEach * kPacket, kEach * kPacket});
  }
  IReceiver* r = Started(Record(TransmissionPart("T", kPacket, files)));
  std::string whole[kFiles];
  for (std::uint64_t k = 0; k < kEach; ++k) {
    for (std::uint64_t f = 0; f < kFiles; ++f) {
      if (k + 1 == kEach) {
        // Nothing written yet: no file was closed (and opened again) between turns.
        EXPECT_EQ(Temp(std::string("t").append(std::to_string(f)).append(".bin")), std::string(kEach * kPacket, '\0'))
            << f;
      }
      Send(r, f * kEach + k, Payload(f * kEach + k));
      whole[f] += Payload(f * kEach + k);
    }
  }
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(static_cast<FileReceiver*>(r)->Receive().Status(), RS_Complete);
  for (std::uint64_t f = 0; f < kFiles; ++f) {
    EXPECT_EQ(Temp(std::string("t").append(std::to_string(f)).append(".bin")), whole[f]) << f;
  }
}

// A file in the error-correction form, as a sender makes it: the packets of
// `data` under `code`, and the step list that has the station repair it.
struct CodedFile {
  std::string data;
  std::vector<std::string> packets;
  std::string steps;
};

CodedFile Coded(const std::string& folder, const std::string& data, int code) {
  CodedFile c;
  c.data = data;
  tovra::test::WriteText(folder + "/plain", data);
  EXPECT_EQ(TovraFPavickEncodeFile((folder + "/plain").c_str(), (folder + "/coded").c_str(), code, kPacket), 0);
  const std::string coded = tovra::test::ReadText(folder + "/coded");
  for (std::size_t at = 0; at < coded.size(); at += kPacket) c.packets.push_back(coded.substr(at, kPacket));
  TaggedListWriter w;
  const std::uint32_t le = static_cast<std::uint32_t>(code);
  w.Add(1, B(std::string(reinterpret_cast<const char*>(&le), sizeof le)));
  const Bytes b = w.Bytes();
  c.steps.assign(b.begin(), b.end());
  return c;
}

class RepairingEarly : public Receiving {
 protected:
  void SetUp() override {
    Receiving::SetUp();
    Repository::RegisterFactoryDirect(CLSID_FecRepairStep, "test", &Make<FecRepairStep>, true, true);
    RSPPCID.Write(1, CLSID_FecRepairStep);
    // 100 bytes in two groups of 4 data and 2 parity packets of 16 bytes.
    a_ = Coded(dir_, std::string(100, 'a').replace(10, 20, "the file that was sent"), 402);
  }
  Bytes TwoFiles() const {
    return Record(TransmissionPart("T", kPacket, {{"a.bin", a_.packets.size(), a_.data.size(), a_.packets.size() * kPacket,
                                                   1000, 0, 0, "", a_.steps},
                                                  {"b.bin", 2, 32, 32}}));
  }
  // a.bin's packets, less packets 1 and 6 (one of each group); its last one
  // is among them.
  void SendAShort(IReceiver* r) {
    for (std::uint64_t n = 0; n < a_.packets.size(); ++n) {
      if (n != 1 && n != 6) Send(r, n, a_.packets[n]);
    }
  }
  bool RepairedSoon() const {
    for (int i = 0; i < 500; ++i) {
      if (Temp("a.bin") == a_.data) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  CodedFile a_;
};

// Once the sending has passed a file in the error-correction form (its last
// packet came, the next file's packets come), the file is repaired while
// the reception goes on; the chain's repair step then passes it by, and its
// packets coming again change nothing.
TEST_F(RepairingEarly, AFileIsRepairedWhileTheNextOneIsReceived) {
  IReceiver* r = Started(TwoFiles());
  SendAShort(r);
  Send(r, a_.packets.size(), Payload(0));  // b.bin's first
  ASSERT_TRUE(RepairedSoon()) << "not repaired before the transmission's end";
  Send(r, 0, a_.packets[0]);
  Send(r, 1, a_.packets[1]);
  Send(r, a_.packets.size() + 1, Payload(1));
  ASSERT_EQ(r->PostProcess(), 0);
  auto& files = static_cast<FileReceiver*>(r)->Receive().Files();
  EXPECT_EQ(files[0].Status(), RS_Repaired);
  EXPECT_EQ(static_cast<FileReceiver*>(r)->Receive().Status(), RS_Complete);
  EXPECT_EQ(Temp("a.bin"), a_.data);
  EXPECT_FALSE(fs::exists(ResumePath()));
}

// A reception that stops before its end keeps a file repaired early as
// kept: the retransmission neither receives nor repairs it again.
TEST_F(RepairingEarly, AFileRepairedEarlyIsKeptForTheRetransmission) {
  const Bytes record = TwoFiles();
  IReceiver* first = Started(record);
  SendAShort(first);
  Send(first, a_.packets.size(), Payload(0));
  ASSERT_TRUE(RepairedSoon());
  EXPECT_EQ(first->Close(), 0);
  ASSERT_TRUE(fs::exists(ResumePath()));
  receivers_.clear();

  IReceiver* again = Started(record);
  EXPECT_EQ(static_cast<FileReceiver*>(again)->Receive().Files()[0].Status(), RS_Repaired);
  Send(again, a_.packets.size() + 1, Payload(1));
  ASSERT_EQ(again->PostProcess(), 0);
  EXPECT_EQ(static_cast<FileReceiver*>(again)->Receive().Status(), RS_Complete);
  EXPECT_EQ(Temp("a.bin"), a_.data);
  EXPECT_EQ(Temp("b.bin"), Payload(0) + Payload(1));
  EXPECT_FALSE(fs::exists(ResumePath()));
}

// A file with a group that cannot be rebuilt yet is not touched before the
// end: its packets still land, and one that comes later completes it.
TEST_F(RepairingEarly, AFileShortOfAGroupWaitsForItsPackets) {
  IReceiver* r = Started(TwoFiles());
  for (std::uint64_t n = 0; n < a_.packets.size(); ++n) {
    if (n > 2) Send(r, n, a_.packets[n]);  // the first group lacks three
  }
  Send(r, a_.packets.size(), Payload(0));
  Send(r, 0, a_.packets[0]);
  Send(r, a_.packets.size() + 1, Payload(1));
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(static_cast<FileReceiver*>(r)->Receive().Files()[0].Status(), RS_Repaired);
  EXPECT_EQ(Temp("a.bin"), a_.data);
}

// Many files repaired early, several at a time where the machine has the
// processors: each comes out as its own sent file, told its own outcome.
TEST_F(RepairingEarly, ManyFilesRepairedEarlyEachComeOutAsTheirOwn) {
  constexpr int kFiles = 24;
  std::vector<CodedFile> coded;
  std::vector<SentFile> specs;
  for (int f = 0; f < kFiles; ++f) {
    coded.push_back(Coded(dir_, std::string(100, static_cast<char>('A' + f)).replace(f, 3, "end"), 402));
    specs.push_back({"f" + std::to_string(f) + ".bin", coded[f].packets.size(), coded[f].data.size(),
                     coded[f].packets.size() * kPacket, 1000, 0, 0, "", coded[f].steps});
  }
  IReceiver* r = Started(Record(TransmissionPart("T", kPacket, specs)));
  std::uint64_t number = 0;
  for (int f = 0; f < kFiles; ++f) {
    for (std::size_t n = 0; n < coded[f].packets.size(); ++n, ++number) {
      // Every file one short in each group; odd files short of a data packet, even ones of parity.
      if (n % 6 != (f % 2 ? 1u : 5u)) Send(r, number, coded[f].packets[n]);
    }
  }
  ASSERT_EQ(r->PostProcess(), 0);
  const auto& files = static_cast<FileReceiver*>(r)->Receive().Files();
  for (int f = 0; f < kFiles; ++f) {
    EXPECT_EQ(Temp("f" + std::to_string(f) + ".bin"), coded[f].data) << f;
    EXPECT_EQ(files[f].Status(), f % 2 ? RS_Repaired : RS_Complete) << f;
  }
  EXPECT_EQ(static_cast<FileReceiver*>(r)->Receive().Status(), RS_Complete);
}

// The receiver has all it needs of a sending once each group of a file in
// the error-correction form has as many packets as its data (parity
// counts), and every other file is whole: the parity still to come would
// add nothing.
TEST_F(RepairingEarly, TheReceiverHasAllOnceEveryGroupCanBeRebuiltAndTheOtherFilesAreWhole) {
  IReceiver* r = Started(TwoFiles());
  auto* outcome = static_cast<FileReceiver*>(r);
  EXPECT_FALSE(outcome->HasAll());
  const struct {
    std::vector<std::uint64_t> packets;  // 0-11 a.bin (0-3 and 6-9 its data), 12 and 13 b.bin
    bool has_all;
  } steps[] = {
      {{0, 1, 2, 6, 7, 8, 9}, false},  // a.bin's first group one short
      {{12, 13}, false},               // b.bin whole
      {{0, 9}, false},                 // repeats count once
      {{4}, true},                     // a parity packet: four of six in each group
      {{5, 10, 11}, true},             // the rest of its parity changes nothing
  };
  for (const auto& step : steps) {
    for (const std::uint64_t n : step.packets) {
      Send(r, n, n < a_.packets.size() ? a_.packets[n] : Payload(n - a_.packets.size()));
    }
    EXPECT_EQ(outcome->HasAll(), step.has_all) << "after packet " << step.packets.back();
  }
  ASSERT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(outcome->Receive().Status(), RS_Complete);
  EXPECT_EQ(Temp("a.bin"), a_.data);
  EXPECT_EQ(Temp("b.bin"), Payload(0) + Payload(1));
}

}  // namespace

namespace {

tovra::test::DiagnosticLines gDiagnosticLog;
std::vector<std::string>& gDiagnostic = gDiagnosticLog.lines;
int MakeDiagnosticLog(ISupport*, const zqID&, const zqID& iid, void** out) {
  return gDiagnosticLog.QueryInterface(iid, out);
}

// Each refusal answers its code and says why in one diagnostic line, where it
// is decided: in the receiver or in its receive storage.
TEST_F(Receiving, EachRefusalIsAnsweredAndLoggedWithItsCause) {
  Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeDiagnosticLog, true, true);
  const Bytes good = TransmissionPart("T", kPacket, {{"a.bin", 1, 4, 4}});
  Bytes claims_more = good;
  claims_more[0] += 1;
  NotAPacket other;
  const auto control = [&](const Bytes& record) {
    packets_.push_back(std::make_unique<TestPacket>(record, std::map<std::uint32_t, Bytes>{}, false));
    return NewReceiver()->OnControlPacket(kId, packets_.back()->Object(), 0);
  };
  const auto part = [&](std::vector<SentFile> files) { return Record(TransmissionPart("T", kPacket, files)); };

  const struct {
    const char* what;
    std::function<int()> feed;
    int code;
    std::string line;  // a part of the one line that tells why
  } cases[] = {
      {"record type 3", [&] { return control(Record(good, 3)); }, RCV_E_BADCONTROL,
       "Receiver <7> Control record refused: record type 3 is not a file transmission"},
      {"shorter than its type", [&] { return control({2, 0}); }, RCV_E_BADCONTROL,
       "Receiver <7> Control record refused: 2 bytes, shorter than its record type"},
      {"a part longer than the record", [&] { return control(Record(claims_more)); }, RCV_E_BADCONTROL,
       "Receiver <7> Control record refused: its transmission part does not read"},
      {"not a control packet", [&] { return NewReceiver()->OnControlPacket(kId, &other, 0); }, RCV_E_BADCONTROL,
       "Receiver <7> Control packet refused: the object serves no control record"},
      {"a second control packet",
       [&] {
         IReceiver* r = Started(Record(good));
         return r->OnControlPacket(kId, packets_.back()->Object(), 0);
       },
       RCV_E_FAIL, "Receiver <7> Control packet refused: the receiver already has one (state 1)"},
      {"a path no receive directory takes", [&] { return control(part({{std::string(300, 'x'), 1, 4, 4}})); },
       RCV_E_FAIL, "Receiver <7> No receive directory for <xxx"},
      {"more packets than a bitmap holds",
       [&] { return control(part({{"a.bin", 1ull << 31, 4, (1ull << 31) * kPacket}})); }, RCV_E_FAIL,
       "Receiver <7> File 0 of 2147483648 packets, more than a bitmap holds"},
      {"a resume file another receiver holds",
       [&] {
         Started(Record(good));
         return control(Record(good));
       },
       RCV_E_FAIL, "Receiver <7> Resume file <" + dir_ + "/resume/7.ZTI> cannot be opened"},
      {"a temporary folder that cannot be made",
       [&] {
         fs::remove_all(dir_ + "/temp");
         tovra::test::WriteText(dir_ + "/temp", "in the way");
         const int r = control(Record(good));
         fs::remove(dir_ + "/temp");
         return r;
       },
       RCV_E_FAIL, "Receiver <7> Temporary folder <" + dir_ + "/temp> cannot be made"},
      {"data before a control packet", [&] { return Send(NewReceiver(), 0, "abcd"); }, RCV_E_FAIL,
       "Receiver <0> Data packets refused: not receiving (state 0)"},
      {"data packets shorter than their number",
       [&] {
         IReceiver* r = Started(Record(good));
         const Bytes p = DataPacket(0, "");
         EXPECT_EQ(r->OnDataPacket(p.data(), 4), RCV_E_FAIL);
         return r->OnDataPacket(p.data(), 7);  // told once, not once a packet
       },
       RCV_E_FAIL, "Receiver <7> Data packets refused: a packet shorter than its packet number"},
      {"no packets per cycle",
       [&] {
         const Bytes empty = WithCycles(TransmissionPart("T", kPacket, {{"a.bin", 0, 0, 0}}), 1, 0);
         return Send(Started(Record(empty), RCV_NOTHINGTORECEIVE), 0, "abcd");
       },
       RCV_E_FAIL,
       "Receiver <7> Data packets refused: the control record states 0 packets per cycle"},
      {"a payload longer than a packet",
       [&] {
         IReceiver* r = Started(Record(good));
         EXPECT_EQ(Send(r, 0, std::string(kPacket + 1, 'x')), RCV_E_FAIL);
         return Send(r, 0, std::string(kPacket + 2, 'x'));
       },
       RCV_E_FAIL, "Receiver <7> Packet 0 of <" + dir_ + "/temp/a.bin.7.ZDT> not written: payload longer than a packet"},
      {"post-processing before a control packet", [&] { return NewReceiver()->PostProcess(); }, RCV_E_FAIL,
       "Receiver <0> Post Processing refused: not receiving (state 0)"},
  };
  for (const auto& c : cases) {
    gDiagnostic.clear();
    EXPECT_EQ(c.feed(), c.code) << c.what;
    const auto told = std::count_if(gDiagnostic.begin(), gDiagnostic.end(),
                                    [&](const std::string& l) { return l.find(c.line) != std::string::npos; });
    EXPECT_EQ(told, 1) << c.what << ": " << ::testing::PrintToString(gDiagnostic);
    // Each case's receivers let go of the resume file before the next.
    for (auto& r : receivers_) r->Close();
    receivers_.clear();
  }
  // An accepted reception tells nothing.
  gDiagnostic.clear();
  IReceiver* r = Started(Record(good));
  EXPECT_EQ(Send(r, 0, "abcd"), RCV_OK);
  EXPECT_EQ(r->PostProcess(), RCV_OK);
  EXPECT_TRUE(gDiagnostic.empty()) << ::testing::PrintToString(gDiagnostic);
}

// Counts and sizes that do not agree are refused before anything is made for
// the transmission: no temporary data file, no resume file.
TEST_F(Receiving, SizesThatDisagreeAreRefusedBeforeAnythingIsMade) {
  Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeDiagnosticLog, true, true);
  const auto part = [](std::vector<SentFile> files, std::uint32_t per = kPacket) {
    return TransmissionPart("T", per, files);
  };
  const std::vector<SentFile> two = {{"one.bin", 3, 48, 48}, {"two.bin", 2, 32, 32}};
  const struct {
    const char* what;
    Bytes part;
    bool refused;
  } cases[] = {
      {"whole packets", part(two), false},
      {"a last packet of one byte", part({{"a.bin", 3, 33, 33}}), false},
      {"an empty file among others", part({{"a.bin", 0, 0, 0}, {"b.bin", 1, 16, 16}}), false},
      {"sent bytes other than the file's (encoded)", part({{"a.bin", 3, 10, 48}}), false},
      {"a packet short", part({{"a.bin", 2, 48, 48}}), true},
      {"a whole packet over", part({{"a.bin", 3, 32, 32}}), true},
      {"bytes without packets", part({{"a.bin", 0, 5, 5}}), true},
      {"2^31 packets for 4 bytes", part({{"a.bin", 1ull << 31, 4, 4}}), true},
      {"1 TB in one packet", part({{"a.bin", 1, 1000000000000ull, 1000000000000ull}}), true},
      {"no bytes per packet", part({{"a.bin", 1, 4, 4}}, 0), true},
      {"a cycle longer than its files", WithCycles(part(two), 12, 6), false},
      {"an empty file sent as one packet", part({{"a.bin", 1, 0, 0}, {"b.bin", 1, 16, 16}}), false},
      {"an empty file of two packets", part({{"a.bin", 2, 0, 0}}), true},
      {"a cycle shorter than its files", WithCycles(part(two), 8, 4), true},
      {"no packets per cycle", WithCycles(part(two), 5, 0), true},
      {"packets of a cycle past 2^64", WithCycles(part({{"a.bin", 1, 4, 4}, {"b.bin", ~0ull, 4, 4}}), 1, 0), true},
  };
  for (const auto& c : cases) {
    gDiagnostic.clear();
    IReceiver* r = Started(Record(c.part), c.refused ? RCV_E_FAIL : RCV_OK);
    EXPECT_EQ(static_cast<FileReceiver*>(r)->CurrentState(),
              c.refused ? FileReceiver::kFailed : FileReceiver::kReceiving)
        << c.what;
    const auto told = std::count_if(gDiagnostic.begin(), gDiagnostic.end(), [](const std::string& l) {
      return l.find("Receiver <7> Transmission <T> refused: its sizes disagree") != std::string::npos;
    });
    EXPECT_EQ(told, c.refused ? 1 : 0) << c.what << ": " << ::testing::PrintToString(gDiagnostic);
    if (c.refused) {
      EXPECT_FALSE(fs::exists(ResumePath())) << c.what;
      EXPECT_TRUE(!fs::exists(dir_ + "/temp") || fs::is_empty(dir_ + "/temp")) << c.what;
    }
    r->Close();
    receivers_.clear();
    fs::remove_all(dir_ + "/temp");
    fs::remove(ResumePath());
  }
}

// The temporary folder on a disk of 16 MB of its own (a tmpfs; skipped where
// it cannot be mounted) that keeps a floor of 1 MB free.
class ReceivingOnASmallDisk : public Receiving {
 protected:
  void SetUp() override {
    Receiving::SetUp();
    Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeDiagnosticLog, true, true);
    gDiagnostic.clear();
    std::string why;
    if (!tovra::test::MountSmallDisk(Disk(), "16m", &why)) GTEST_SKIP() << why;
    mounted_ = true;
    SetFloor(1);
  }
  void TearDown() override {
    receivers_.clear();
    if (mounted_) umount2(Disk().c_str(), MNT_DETACH);
    Receiving::TearDown();
  }
  std::string Disk() const { return dir_ + "/temp"; }
  std::int64_t Free() const { return FreeBytes(Disk()); }
  static void SetFloor(std::uint32_t mb) {
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("MinimumFreeSpaceMB", mb), ERROR_SUCCESS);
  }
  bool Told(const std::string& part) const {
    return std::any_of(gDiagnostic.begin(), gDiagnostic.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  static constexpr std::uint32_t kBig = 65536;  // bytes per packet
  bool mounted_ = false;
};

TEST_F(ReceivingOnASmallDisk, AnnouncementsTakeNoDiskAndANormalFileLandsAfterThem) {
  const std::int64_t before = Free();
  ASSERT_GT(before, 1 << 20);
  // 1 TB, and all the disk has but 256 KB: their counts agree, but only the
  // data that comes may take the disk.
  const std::uint64_t sizes[] = {1000000000000ull, static_cast<std::uint64_t>(before) - (256 << 10)};
  for (const std::uint64_t size : sizes) {
    IReceiver* r = Started(Record(TransmissionPart("T", kBig, {{"big.bin", (size + kBig - 1) / kBig, size, size}})));
    EXPECT_LE(std::llabs(Free() - before), 1 << 20) << size;
    r->Close();
    receivers_.clear();
    EXPECT_LE(std::llabs(Free() - before), 1 << 20) << size;
  }
  IReceiver* r = Started(Record(TransmissionPart("T", kPacket, {{"normal.bin", 3, 40, 40}})));
  EXPECT_EQ(Send(r, 0, Payload(0)), 1);
  EXPECT_EQ(Send(r, 1, Payload(1)), 1);
  EXPECT_EQ(Send(r, 2, Payload(2, 8)), 0);
  EXPECT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(Temp("normal.bin"), Payload(0) + Payload(1) + Payload(2, 8));
  EXPECT_FALSE(fs::exists(ResumePath()));
}

TEST_F(ReceivingOnASmallDisk, BelowTheFloorANewReceptionIsRefusedAndLeavesNothing) {
  SetFloor(32);  // more than the disk holds
  const std::int64_t before = Free();
  Started(Record(TransmissionPart("T", kPacket, {{"a.bin", 3, 40, 40}})), RCV_E_FAIL);
  EXPECT_TRUE(Told("Receiver <7> Transmission <T> refused: the disk of <" + Disk() + "/a.bin.7.ZDT> has"))
      << ::testing::PrintToString(gDiagnostic);
  EXPECT_TRUE(Told("less than MinimumFreeSpaceMB (32 MB)"));
  EXPECT_TRUE(fs::is_empty(Disk()));
  EXPECT_FALSE(fs::exists(ResumePath()));
  EXPECT_EQ(Free(), before);
}

TEST_F(ReceivingOnASmallDisk, ADiskThatFillsStopsTheReceptionWithItsResumeFile) {
  const std::uint64_t size = 32ull << 20;  // twice the disk
  const Bytes record = Record(TransmissionPart("T", kBig, {{"big.bin", size / kBig, size, size}}));
  const std::string payload(kBig, 'd');
  IReceiver* r = Started(record);
  int answer = 1;
  std::uint64_t n = 0;
  while (n < size / kBig && answer == 1) answer = Send(r, n++, payload);
  EXPECT_EQ(answer, RCV_E_FAIL) << "packet " << n - 1;
  EXPECT_EQ(Send(r, n, payload), RCV_E_FAIL) << "nothing is written after it";
  EXPECT_GE(Free(), 1 << 20) << "the floor stays free";
  EXPECT_TRUE(Told("no room on its disk above MinimumFreeSpaceMB: the reception stops"))
      << ::testing::PrintToString(gDiagnostic);
  EXPECT_EQ(r->PostProcess(), 0);
  ASSERT_TRUE(fs::exists(ResumePath()));
  receivers_.clear();

  // With room again, a retransmission completes it.
  ASSERT_EQ(mount(nullptr, Disk().c_str(), nullptr, MS_REMOUNT, "size=64m"), 0) << std::strerror(errno);
  IReceiver* again = Started(record);
  for (std::uint64_t i = 0; i < size / kBig; ++i) answer = Send(again, i, payload);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(again->PostProcess(), 0);
  EXPECT_EQ(Temp("big.bin"), std::string(size, 'd'));
  EXPECT_FALSE(fs::exists(ResumePath()));
}

}  // namespace
