/*
 * Feeds a HighSpeedReceiver with packets built by the sender's own functions and checks its
 * answers, its state, the files on disk, the diagnostic lines and the tree handed to
 * post-processing. Transmission makes the packets; the HighSpeed fixture passes the first through
 * First and later ones through Next, and PostProcess then runs the step chain, where ProbeStep
 * copies what it sees into gSeen. Log lines gather in gLog. Receivers in one test share
 * transmission id, file name and folders, so files left by one make the next a retransmission
 * unless the test removes them.
 */
#include "hsreceiver/high_speed_receiver.h"

#include "component/post_processor.h"
#include "component/repository.h"
#include "component/system_info.h"
#include "component/tests/diagnostic_lines.h"
#include "component/tests/repository_home.h"
#include "hsreceiver/ack_parameters.h"
#include "hsreceiver/tests/raw_packet.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "plugin/class_id_list.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/tests/receive_folders.h"
#include "receiver/core/transmission_info.h"
#include "receiver/steps/post_processing_steps.h"
#include "receiver/core/tree_records.h"
#include "test_support/file_size_limit.h"
#include "test_support/small_disk.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/high_speed_stream.h"

#include <cstdarg>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

using namespace tovra;
using namespace tovra::send;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The id is part of the names of the temporary and resume files and appears as <7> in the expected
// log lines, so changing it means changing those strings too.
constexpr std::uint32_t kId = 7;
constexpr std::uint32_t kStation = 150;


// The station's identifiers as the service's SystemInfo answers them.
std::uint32_t gSecondStationId = kStation;
// A static object with no real reference count: AddRef and Release return fixed values, so no
// caller can destroy it, and QueryInterface need not add a reference.
class TestSystemInfo final : public ISystemInfo2 {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    *out = iid == ISupport::IID || iid == ISystemInfo2::IID ? this : nullptr;
    return *out ? REP_OK : REP_E_NOINTERFACE;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int GetValue(std::uint32_t tag, std::uint32_t key, int* out) override {
    // Tags other than the station id are refused. Key 0 answers a fixed 3, and any other key
    // answers gSecondStationId, which is the number the tests expect as the receiver's own
    // station.
    if (tag != kStationIdTag) return REP_E_NOTSUPPORTED;
    *out = key == 0 ? 3 : static_cast<int>(gSecondStationId);
    return REP_OK;
  }
};
TestSystemInfo gSystemInfo;

tovra::test::DiagnosticLines gDiagnosticLog;
std::vector<std::string>& gLog = gDiagnosticLog.lines;

// Copies the record's bytes, so the result can be read after the tree is gone. A lookup that fails
// and a record of length 0 both give an empty vector, so callers cannot tell a missing record from
// an empty one.
Bytes RecordOf(ITransmissionInfo* info, TINode parent, std::uint32_t id) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(parent, id, &length, &data, nullptr) != 0) return {};
  const auto* p = static_cast<const std::uint8_t*>(data);
  return Bytes(p, p + length);
}

// What the closing step saw of the tree.
struct Seen {
  // Records start zeroed and stay so when the probe finds none of the right size, which makes a
  // missing record fail a comparison instead of showing stray memory.
  TransmissionKeyRecord key{};
  TransmissionStatusRecord status{};
  ReceivedFileRecord file{};
  // The path pointers inside the file record belong to the tree; these strings are their copies,
  // and they are what the tests compare.
  std::string virtual_path, local_path, temp_path;
  Bytes bitmap, file_steps, steps, codes;
};
// One entry for each run of the probe, in order. A test that post-processes two receivers finds
// the second reception at index 1.
std::vector<Seen> gSeen;
// Set: the probe finds the file's data gone, as delivery would, and clears
// its packets and status the way the chain's steps do.
bool gForgetData = false;

// Stands first in the chain and takes a snapshot of the tree before a later step can change it.
// With gForgetData set, it also plays the part of a step that lost the file.
class ProbeStep final : public Component<ProbeStep, IPostProcessor> {
 public:
  int Process(ITransmissionInfo* info, TINode, const void*, std::int32_t) override {
    Seen s;
    const Bytes key = RecordOf(info, nullptr, TI_TransmissionKey);
    // A record of another size is not copied, since memcpy would otherwise read past its end or
    // leave the struct half filled.
    if (key.size() == sizeof s.key) std::memcpy(&s.key, key.data(), sizeof s.key);
    const Bytes status = RecordOf(info, nullptr, TI_TransmissionStatus);
    if (status.size() == sizeof s.status) std::memcpy(&s.status, status.data(), sizeof s.status);
    TINode list = nullptr, node = nullptr;
    void* record = nullptr;
    // Walks from the root to the file list and on to its first entry. If a lookup fails, record
    // stays null, the file's fields stay empty and the forgetting below is skipped.
    if (info->FindRecord(nullptr, TI_FileList, &list) == 0 && info->FindRecord(list, 0, &node) == 0 &&
        info->GetNode(node, nullptr, nullptr, &record) == 0) {
      // A shallow copy: the paths are copied separately in the next lines, with "(null)" marking a
      // null pointer so that it differs from an empty path.
      s.file = *static_cast<ReceivedFileRecord*>(record);
      s.virtual_path = s.file.virtual_path ? s.file.virtual_path : "(null)";
      s.local_path = s.file.local_path ? s.file.local_path : "(null)";
      s.temp_path = s.file.temp_data_path ? s.file.temp_data_path : "(null)";
      s.bitmap = RecordOf(info, node, TI_PacketBitmap);
      s.file_steps = RecordOf(info, node, TI_StepList);
    }
    s.steps = RecordOf(info, nullptr, TI_StepList);
    s.codes = RecordOf(info, nullptr, TI_Codes);
    // Stored before anything is cleared, so gSeen shows the tree as the receiver handed it over
    // even when gForgetData is set.
    gSeen.push_back(s);
    if (gForgetData && record) {
      static_cast<ReceivedFileRecord*>(record)->status = RS_Incomplete;
      std::int32_t length = 0;
      void* bitmap = nullptr;
      // Writes through the pointer that GetRecord returns, not through a copy as RecordOf would
      // give, because the receiver has to find the cleared bits in the tree once the chain is
      // done.
      if (info->GetRecord(node, TI_PacketBitmap, &length, &bitmap, nullptr) == 0 && bitmap && length > 0) {
        std::memset(bitmap, 0, static_cast<std::size_t>(length));
      }
      // The transmission's overall status is a record apart from the file's, so both have to be
      // set to incomplete.
      if (TransmissionStatusRecord* all = StatusRecordOf(info)) all->status = RS_Incomplete;
    }
    return 0;
  }
};

// Links two steps of SetUp: the factory is registered under this class, and the chain's list names
// it in slot 0.
constexpr zqID kProbeClass = {0xC1000069, 0xC78D, 0x11D2, {1, 2, 3, 4, 5, 6, 7, 8}};

template <class T>
int Make(ISupport*, const zqID&, const zqID& iid, void** out) {
  return CreateModuleObject<T>(iid, out);
}
// Hands out the one static object instead of making a new one, so a test can change the station by
// assigning gSecondStationId.
int MakeSystemInfo(ISupport*, const zqID&, const zqID& iid, void** out) { return gSystemInfo.QueryInterface(iid, out); }
int MakeDiagnosticLog(ISupport*, const zqID&, const zqID& iid, void** out) {
  return gDiagnosticLog.QueryInterface(iid, out);
}

// A transmission's packets as a sender sends them.
struct Transmission {
  HighSpeedFields fields;
  std::string data;

  // With size code 4 this is 1008 bytes, with code 1 it is 240; the tests count packets and file
  // offsets in these units.
  std::uint32_t P() const { return PayloadSize(fields); }
  // Rounds up: 5000 bytes at 1008 give (5000 + 1007) / 1008 = 5 packets, and no data gives 0. It
  // counts the bytes held in data, not fields.data_size, so a test can announce a huge file and
  // send nothing of it.
  std::uint32_t DataPackets() const { return static_cast<std::uint32_t>((data.size() + P() - 1) / P()); }
  // The stream is cut into payloads of P() bytes, so a long station bitmap or extra block yields
  // several packets. Pass and copy tell repeats of the same packet apart.
  std::vector<Bytes> Control(std::uint8_t pass = 1, std::uint8_t copy = 1) const {
    std::string error;
    const auto stream = HighSpeedControlStream(fields, &error);
    EXPECT_TRUE(stream) << error;
    return HighSpeedControlPackets(*stream, P(), 0x5E, kId, pass, copy);
  }
  // Data packet i (from 0), with its bytes or others of the same length.
  Bytes Data(std::uint32_t i, std::uint8_t pass = 1, std::uint8_t copy = 1, char fill = 0) const {
    // Widened before multiplying so that the offset is not computed in 32 bits. For the last
    // packet substr returns what is left, for instance 1003 bytes when 9067 are sent in packets of
    // 1008.
    const std::size_t at = std::size_t{i} * P();
    std::string part = data.substr(at, P());
    // A fill of 0 means the packet's own bytes. Another character keeps the length but changes the
    // content, which shows whether the receiver wrote the packet.
    if (fill) part.assign(part.size(), fill);
    // Packets are numbered from 1, control packets first. With one control packet, data packet 0
    // has number 2.
    const auto c = static_cast<std::uint32_t>(Control().size());
    return HighSpeedPacket(0x5E, kId, c + 1 + i, pass, copy, reinterpret_cast<const std::uint8_t*>(part.data()),
                           part.size());
  }
};

// An announcement whose size and times are set; tests then change single fields. Code 4 gives one
// control packet here, which is why many tests send just Control()[0] before the data.
Transmission Plain(std::size_t size, std::uint8_t size_code = 4) {
  Transmission t;
  t.fields.file_name = "a.bin";
  t.fields.packet_size_code = size_code;
  t.fields.modification_time = 1600000000;
  t.fields.start = 1700000000;
  t.data.resize(size);
  // The letters differ from packet to packet, so bytes written at another packet's place are
  // noticed. Packet 0 starts with 'a'; packet 1 starts at i = 1008, where (7056 + 1) % 26 = 11
  // gives 'l'.
  for (std::size_t i = 0; i < size; ++i) t.data[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  t.fields.data_size = static_cast<std::uint32_t>(size);
  return t;
}

class HighSpeed : public tovra::test::RepositoryHome {
 protected:
  void SetUp() override {
    RepositoryHome::SetUp();
    dir_ = home_.folder().path();
    // These globals outlive a test, and StationAddressing leaves another station number behind, so
    // they are reset here. gForgetData is not: the test that sets it has to clear it.
    gSeen.clear();
    gLog.clear();
    gSecondStationId = kStation;
    receivertest::UseReceiveFolders(dir_);
    map_ = std::make_unique<ReceiveDirectoryMap>("HighSpeedTest");
    Repository::RegisterFactoryDirect(kTransmissionInfoClass, "test", &Make<TransmissionInfo>, true, true);
    Repository::RegisterFactoryDirect(kProbeClass, "test", &Make<ProbeStep>, true, true);
    Repository::RegisterFactoryDirect(CLSID_SystemInfo, "test", &MakeSystemInfo, true, true);
    Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeDiagnosticLog, true, true);
    RSLPPCID.Write(0, kProbeClass);
  }
  void TearDown() override {
    // Releases the receivers while the repository is still set up and map_, which they were made
    // with, still exists.
    receivers_.clear();
    RepositoryHome::TearDown();
  }

  // The fixture keeps the reference taken here and gives it back through Releaser, so tests must
  // not release or delete the pointer. It stays usable when more receivers are added, since the
  // vector moves its owning pointers and not the objects, but it dangles after receivers_.clear().
  HighSpeedReceiver* NewReceiver() {
    receivers_.emplace_back(new HighSpeedReceiver(*map_, dir_ + "/resume"));
    receivers_.back()->AddRef();
    return receivers_.back().get();
  }
  // The first control packet has its own entry point and arrives wrapped in a packet object that
  // lives just for this call.
  static int First(HighSpeedReceiver* r, const Bytes& packet) {
    hstest::RawPacket p(packet);
    return r->OnControlPacket(999, &p, 0);
  }
  // Takes later control packets and their copies as well as data; the receiver tells them apart by
  // the packet's number.
  static int Next(HighSpeedReceiver* r, const Bytes& packet) {
    return r->OnDataPacket(packet.data(), static_cast<std::int32_t>(packet.size()));
  }
  // One pass of the transmission, leaving out the data packets in drop; the
  // answer to its last packet.
  static int SendPass(HighSpeedReceiver* r, const Transmission& t, const std::set<std::uint32_t>& drop = {},
                      char fill = 0) {
    // Keeps sending whatever the answers are, so a receiver that refused or failed still gets the
    // rest of the pass. Tests rely on this to check that nothing more is written.
    const std::vector<Bytes> control = t.Control();
    int answer = First(r, control[0]);
    for (std::size_t i = 1; i < control.size(); ++i) answer = Next(r, control[i]);
    // The numbers in drop are data packet indexes from 0, not packet numbers: {1, 8} leaves out
    // the second and the ninth data packet.
    for (std::uint32_t i = 0; i < t.DataPackets(); ++i) {
      if (!drop.count(i)) answer = Next(r, t.Data(i, 1, 1, fill));
    }
    return answer;
  }
  // Fits transmissions whose file name is a.bin; a test that renames the file cannot find its
  // temporary data here.
  std::string TempPath() const { return dir_ + "/temp/a.bin.7.ZDT"; }
  // Named by the id alone, so two receptions of id 7 share it even when their file names differ.
  std::string ResumePath() const { return dir_ + "/resume/7.ZTI"; }
  bool Logged(const std::string& line) const { return std::find(gLog.begin(), gLog.end(), line) != gLog.end(); }

  // Ends ownership with Release, since the receiver is counted and a plain delete would ignore
  // other references.
  struct Releaser {
    void operator()(HighSpeedReceiver* r) const { r->Release(); }
  };
  std::string dir_;
  std::unique_ptr<ReceiveDirectoryMap> map_;
  // Declared after map_, so it is destroyed first if receivers are still held when the fixture
  // goes.
  std::vector<std::unique_ptr<HighSpeedReceiver, Releaser>> receivers_;
};

// The full path of a clean reception, with one control copy and one repeated data packet mixed in,
// followed through to the records that the chain gets.
TEST_F(HighSpeed, ReceivesTheFileAndDescribesItInTheTree) {
  Transmission t = Plain(5000);
  // Copies and passes decide which packet counts as the last, and with it when Next answers 0
  // instead of 1.
  t.fields.control_copies = 2;
  t.fields.passes = 1;
  t.fields.flags = hs::kFlagAckIncomplete;
  HighSpeedReceiver* r = NewReceiver();
  const std::vector<Bytes> control = t.Control();
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(First(r, control[0]), 0);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving);
  EXPECT_EQ(Next(r, t.Control(1, 2)[0]), 1);  // the control packet's copy
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Next(r, t.Data(i)), 1) << i;
  EXPECT_EQ(Next(r, t.Data(2, 1, 1, 'x')), 1);  // a repeat is not written again
  EXPECT_EQ(Next(r, t.Data(4)), 0);             // the last packet of the last pass and copy
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
  // The resume file is still there though the data is whole: it goes in PostProcess, so a station
  // stopped in between can carry on.
  ASSERT_TRUE(fs::exists(ResumePath()));

  EXPECT_EQ(r->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  const Seen& s = gSeen[0];
  EXPECT_EQ(s.key.transmission_id, kId);
  EXPECT_EQ(s.key.site_id, kStation);
  EXPECT_EQ(s.status.status, RS_Complete);
  EXPECT_EQ(s.status.file_count, 1u);
  EXPECT_EQ(s.status.bytes_per_packet, 1008u);
  EXPECT_EQ(s.status.transmission_start, 1700000000u);
  EXPECT_EQ(s.status.cycle_packets, 7u);  // 5 data, 2 copies of 1 control packet
  EXPECT_EQ(s.status.packets, 6u);
  // Next was called seven times: the control copy, data packets 0 to 3, the repeat of 2 and packet
  // 4.
  EXPECT_EQ(s.status.received, 7u);       // every packet handed over
  EXPECT_EQ(s.status.missing, 0u);
  EXPECT_EQ(s.virtual_path, "\\a.bin");
  EXPECT_EQ(s.local_path, dir_ + "/recv/a.bin");
  EXPECT_EQ(s.temp_path, TempPath());
  EXPECT_EQ(s.file.status, RS_Complete);
  EXPECT_EQ(s.file.size, 5000u);
  EXPECT_EQ(s.file.transmission_size, 5000u);
  EXPECT_EQ(s.file.modification_time, 1600000000u);
  EXPECT_EQ(s.file.flags, hs::kFlagAckIncomplete);
  // One bit for each data packet, highest bit first: five packets received give 11111000, and the
  // three unused bits stay 0.
  EXPECT_EQ(s.bitmap, Bytes{0xF8});
  EXPECT_TRUE(s.file_steps.empty()) << "no error correction, no file step list";
  TaggedListWriter ack;
  // The acknowledge flag in the announcement turns into a step in the transmission's own step
  // list, built here with the same writer for comparison.
  ack.Add(PPID_Acknowledge, hs::AcknowledgementParameters(hs::kFlagAckIncomplete));
  EXPECT_EQ(s.steps, ack.Bytes());
  EXPECT_TRUE(s.codes.empty());
  EXPECT_FALSE(fs::exists(ResumePath())) << "a complete reception deletes its resume file";
  EXPECT_EQ(r->Close(), 0);
}

// Two different ways not to be addressed: outside the range, the first packet is refused with -1
// and the receiver stays new; inside it with the bit clear, the packet is taken but the receiver
// stays in kReadingControl and ignores the data.
TEST_F(HighSpeed, StationAddressing) {
  // The bitmap starts at lowest, so station 150 of 100 to 200 is bit 50. For 0 to 8000 the bit of
  // 7999 lies in byte 999, far beyond a 240-byte payload. In the last row the range 0 to 8 has one
  // byte, covering 0 to 7, and station 8 would need a second.
  const struct {
    const char* name;
    std::uint8_t size_code;
    std::uint32_t lowest, highest;
    std::set<std::uint32_t> addressed;
    std::uint32_t station;
    int answer;        // to the first control packet
    int state;         // after the control packets
  } rows[] = {
      {"in range, bit set", 4, 100, 200, {150}, 150, 0, HighSpeedReceiver::kReceiving},
      {"lowest end", 4, 100, 200, {100}, 100, 0, HighSpeedReceiver::kReceiving},
      {"highest end", 4, 100, 201, {201}, 201, 0, HighSpeedReceiver::kReceiving},
      {"in range, bit clear", 4, 100, 200, {149, 151}, 150, 0, HighSpeedReceiver::kReadingControl},
      {"below the range", 4, 100, 200, {150}, 99, -1, HighSpeedReceiver::kNew},
      {"above the range", 4, 100, 200, {150}, 201, -1, HighSpeedReceiver::kNew},
      {"the bit in a later control packet", 1, 0, 8000, {7999}, 7999, 0, HighSpeedReceiver::kReceiving},
      {"clear in a later control packet", 1, 0, 8000, {7998}, 7999, 0, HighSpeedReceiver::kReadingControl},
      {"the highest station that the bitmap has no byte for", 4, 0, 8, {7}, 8, 0, HighSpeedReceiver::kReadingControl},
  };
  for (const auto& row : rows) {
    // Set before the receiver is made, so that it meets this row's station from its first packet
    // on.
    gSecondStationId = row.station;
    Transmission t = Plain(3000, row.size_code);
    t.fields.type = 5;
    t.fields.lowest = row.lowest;
    t.fields.highest = row.highest;
    t.fields.addressed.assign(row.addressed.begin(), row.addressed.end());
    HighSpeedReceiver* r = NewReceiver();
    const std::vector<Bytes> control = t.Control();
    EXPECT_EQ(First(r, control[0]), row.answer) << row.name;
    for (std::size_t i = 1; i < control.size(); ++i) Next(r, control[i]);
    EXPECT_EQ(r->CurrentState(), row.state) << row.name;
    for (std::uint32_t i = 0; i < t.DataPackets(); ++i) Next(r, t.Data(i));
    const bool received = row.state == HighSpeedReceiver::kReceiving;
    EXPECT_EQ(r->Bitmap().CountSet(), received ? t.DataPackets() : 0) << row.name;
    EXPECT_EQ(r->PostProcess(), received ? 0 : -1) << row.name << ": an unaddressed station runs no chain";
    r->Close();
    // Without this the next row would find the old data file and count as a retransmission.
    // Removing a file that is not there is no error.
    fs::remove(TempPath());
  }
}

// The receiver must not start on the data before the extra block is whole, even though the
// station's own bit is known earlier.
TEST_F(HighSpeed, ExtraBlockBecomesTheCodes) {
  Transmission t = Plain(3000, 1);  // P = 240
  t.fields.type = 7;
  t.fields.lowest = 100;
  t.fields.highest = 200;
  t.fields.addressed = {kStation};
  // Sixty bytes do not fit behind the header and station bitmap in a 240-byte payload, which
  // forces the second control packet. The values 1 to 60 show a lost or shifted byte.
  for (int i = 0; i < 60; ++i) t.fields.extra.push_back(static_cast<std::uint8_t>(i + 1));
  HighSpeedReceiver* r = NewReceiver();
  const std::vector<Bytes> control = t.Control();
  ASSERT_EQ(control.size(), 2u);  // the block runs on into the second packet
  EXPECT_EQ(First(r, control[0]), 0);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReadingControl) << "the block is not complete yet";
  Next(r, control[1]);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving);
  for (std::uint32_t i = 0; i < t.DataPackets(); ++i) Next(r, t.Data(i));
  EXPECT_EQ(r->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].codes, t.fields.extra);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
}

TEST_F(HighSpeed, IncompleteReceptionKeepsVersion1AndARetransmissionCompletesIt) {
  // 9067 bytes make nine packets, the last one short, so the bitmap needs a second byte and the
  // tail of the file is tested too.
  Transmission t = Plain(9 * 1008 - 5);
  HighSpeedReceiver* first = NewReceiver();
  SendPass(first, t, {1, 8});
  EXPECT_EQ(first->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].status.status, RS_Incomplete);
  EXPECT_EQ(gSeen[0].status.missing, 2u);
  EXPECT_TRUE(Logged("Velarin <7> Incomplete transmission save ZTI file"));
  // Eight bytes of header, then the bitmap: without packets 1 and 8 the bits are 10111111 and 0,
  // hence BF 00. The length is given because the text contains zero bytes.
  EXPECT_EQ(tovra::test::ReadText(ResumePath()), std::string("ITQZ\0\0\1\0\xBF\x00", 10));
  first->Close();

  // The retransmission writes only what is missing: the bytes sent again
  // for the packets already there are not taken.
  HighSpeedReceiver* again = NewReceiver();
  const std::vector<Bytes> control = t.Control();
  EXPECT_EQ(First(again, control[0]), 0);
  EXPECT_TRUE(Logged("Velarin <7> ZTI file loaded successfully"));
  // Packets 1 and 8 carry their true bytes and the others carry 'x', so the comparison of the file
  // fails if a packet already held is written again.
  for (std::uint32_t i = 0; i < t.DataPackets(); ++i) Next(again, t.Data(i, 1, 1, i == 1 || i == 8 ? 0 : 'x'));
  EXPECT_EQ(again->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[1].status.status, RS_Complete);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
  EXPECT_FALSE(fs::exists(ResumePath()));
}

// The resume file is saved only once the packets it claims are in the data
// file for any later reader; packets whose gathered bytes fail to reach it
// (a limit on the file's size stands for the disk) are missing again, with a
// line, and a retransmission sends them again.
TEST_F(HighSpeed, TheResumeFileClaimsOnlyPacketsWhoseBytesReachedTheDataFile) {
  const Transmission t = Plain(9 * 1008 - 5);
  HighSpeedReceiver* r = NewReceiver();
  const std::vector<Bytes> control = t.Control();
  // The set-up is finished before the limit below applies, because the data file has its full 9067
  // bytes although the limit is 5040.
  ASSERT_EQ(First(r, control[0]), 0);
  for (std::size_t i = 1; i < control.size(); ++i) Next(r, control[i]);
  ASSERT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving);
  {
    const tovra::test::FileSizeLimit limit(5 * 1008);
    // Packets 0 to 2 end at byte 3024, under the limit of 5040, while 6 and 7 start at 6048,
    // beyond it. Their answers are still 1, since the bytes are gathered first and the failure
    // shows when they are written out.
    for (const std::uint32_t i : {0, 1, 2, 6, 7}) EXPECT_EQ(Next(r, t.Data(i)), 1) << i;
    // Closed while the limit still holds, so that the gathered bytes are written out under it.
    EXPECT_EQ(r->Close(), 0);
  }
  const std::string data = tovra::test::ReadText(TempPath());
  ASSERT_EQ(data.size(), t.data.size());
  EXPECT_EQ(data.substr(0, 3 * 1008), t.data.substr(0, 3 * 1008));
  // The place of the failed packets reads as zeros, which is why their bits must be taken back: a
  // resume file claiming them would leave this gap in the finished file.
  EXPECT_EQ(data.substr(6 * 1008, 2 * 1008), std::string(2 * 1008, '\0'));
  EXPECT_TRUE(std::any_of(gLog.begin(), gLog.end(), [](const std::string& l) {
    return l.find("not written (2 taken back as missing): File too large") != std::string::npos;
  })) << ::testing::PrintToString(gLog);
  EXPECT_EQ(r->Bitmap().CountSet(), 3);
  EXPECT_FALSE(r->Bitmap().IsSet(6));
  // Lets go of the first receiver before the retransmission; r must not be used from here on.
  receivers_.clear();

  HighSpeedReceiver* again = NewReceiver();
  ASSERT_EQ(First(again, control[0]), 0);
  EXPECT_TRUE(Logged("Velarin <7> ZTI file loaded successfully"));
  EXPECT_EQ(again->Bitmap().CountSet(), 3);
  for (std::uint32_t i = 0; i < t.DataPackets(); ++i) Next(again, t.Data(i));
  EXPECT_EQ(again->PostProcess(), 0);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
}

// A file whose data the chain found gone (or made into something else) has
// all its packets come again: the resume file keeps none of them.
TEST_F(HighSpeed, PacketsTheChainClearedAreNotKeptAsReceived) {
  // Nothing is dropped, so the empty bitmap at the end can come only from the chain.
  Transmission t = Plain(9 * 1008 - 5);
  HighSpeedReceiver* r = NewReceiver();
  SendPass(r, t, {});
  // Set for this one call and cleared right after it. The check in between does not leave the test
  // on failure, so the flag cannot leak into the next one.
  gForgetData = true;
  EXPECT_EQ(r->PostProcess(), 0);
  gForgetData = false;
  EXPECT_EQ(r->Status(), RS_Incomplete);
  // Nine packets need two bitmap bytes, and both are 0: the file is written from the tree's
  // cleared bits, not from what arrived.
  EXPECT_EQ(tovra::test::ReadText(ResumePath()), std::string("ITQZ\0\0\1\0\0\0", 10));
}

// A resume file in a format the receiver does not know stops the reception without touching either
// file, since both may still be of use to whoever wrote them.
TEST_F(HighSpeed, RetransmissionsThatAreNotReceived) {
  const struct {
    const char* name;
    std::string data_file;  // found in temporary storage
    std::string resume_file;
    std::string log;
  } rows[] = {
      {"a resume file of version 2", std::string(5000, 'o'), std::string("ITQZ\0\0\2\0\xFF", 9),
       "Velarin <7> Failed to load ZTI file"},
  };
  for (const auto& row : rows) {
    gLog.clear();
    tovra::test::WriteText(TempPath(), row.data_file);
    tovra::test::WriteText(ResumePath(), row.resume_file);
    const Transmission t = Plain(5000);
    HighSpeedReceiver* r = NewReceiver();
    SendPass(r, t);
    EXPECT_TRUE(Logged(row.log)) << row.name;
    EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kFailed) << row.name;
    EXPECT_EQ(tovra::test::ReadText(TempPath()), row.data_file) << row.name << ": the old data file stays";
    // A failed reception still runs the chain and answers 0, because its destination was worked
    // out; compare the station that is not addressed, which gets -1.
    EXPECT_EQ(r->PostProcess(), 0) << row.name;
    r->Close();
    EXPECT_TRUE(tovra::test::ReadText(ResumePath()) == row.resume_file) << row.name << ": the resume file changed";
    fs::remove(TempPath());
    fs::remove(ResumePath());
  }
}

// A data file of another size (a step rewrote it, and the station stopped
// before the file was delivered) no longer holds the packets where the
// resume file says: the file is received afresh, not refused for good.
TEST_F(HighSpeed, ADataFileOfAnotherSizeIsReceivedAfresh) {
  tovra::test::WriteText(TempPath(), std::string(100, 'o'));
  // F8 claims all five packets. If the bitmap were believed in spite of the 100-byte data file,
  // nothing would be written and the old bytes would pass as complete.
  tovra::test::WriteText(ResumePath(), std::string("ITQZ\0\0\1\0\xF8", 9));
  const Transmission t = Plain(5000);
  HighSpeedReceiver* r = NewReceiver();
  SendPass(r, t);
  EXPECT_TRUE(Logged("Velarin <7> RETRANSMISSION but different files size (5000!=100)"));
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving);
  EXPECT_EQ(r->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].status.status, RS_Complete);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
  r->Close();
  EXPECT_FALSE(fs::exists(ResumePath()));
}

// Close saves the progress by itself, so a reception cut short before post-processing can still be
// resumed.
TEST_F(HighSpeed, ClosedWithoutPostProcessKeepsWhatItReceived) {
  const Transmission t = Plain(5000);
  HighSpeedReceiver* first = NewReceiver();
  SendPass(first, t, {0, 3, 4});
  EXPECT_EQ(first->Close(), 0);
  // Packets 1 and 2 of five arrived: 01100000 is 0x60, the character at the end.
  EXPECT_EQ(tovra::test::ReadText(ResumePath()), std::string("ITQZ\0\0\1\0\x60", 9));

  HighSpeedReceiver* again = NewReceiver();
  // Sends exactly the packets that the first pass lacked, so the file is complete only if the two
  // receptions are added together.
  SendPass(again, t, {1, 2});
  EXPECT_EQ(again->PostProcess(), 0);
  // One entry, from the second receiver, since the first was closed without running the chain.
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].status.status, RS_Complete);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
}

// Unlike a resume file of an unknown version, an empty one does not stop the reception. The old
// data file has the right size but claims no packets, so its bytes are replaced.
TEST_F(HighSpeed, AnEmptyResumeFileStartsTheReceptionAfresh) {
  // A reception cut off before it could write its resume file.
  const Transmission t = Plain(5000);
  tovra::test::WriteText(TempPath(), std::string(5000, 'o'));
  tovra::test::WriteText(ResumePath(), "");
  HighSpeedReceiver* r = NewReceiver();
  SendPass(r, t);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving);
  EXPECT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
}

// Malformed packets are dropped without harm to the reception: the answer is 1, no bit is set and
// the receiver goes on. Their payload is all 'z', unlike the real data.
TEST_F(HighSpeed, PacketsThatAreNotWritten) {
  const Transmission t = Plain(3000);  // 3 data packets, numbers 2 to 4
  const std::string payload(1008, 'z');
  const auto packet = [&](std::uint32_t number, std::size_t length, std::uint8_t pass = 1) {
    return HighSpeedPacket(0x5E, kId, number, pass, 1, reinterpret_cast<const std::uint8_t*>(payload.data()), length);
  };
  // Sixty bytes less the 16 of the header leave 44, while the header still states 100.
  Bytes cut = packet(2, 100);
  cut.resize(60);  // states 100 bytes, holds 44
  const struct {
    const char* name;
    Bytes packet;
    int answer;
  } rows[] = {
      {"a number past the last packet", packet(5, 100), 1},
      {"a control packet's number", packet(1, 100), 1},
      {"a payload longer than a packet", HighSpeedPacket(0x5E, kId, 2, 1, 1, Bytes(1009, 'z').data(), 1009), 1},
      {"a payload past the buffer", cut, 1},
      {"shorter than a header", Bytes(10, 0), 1},
  };
  // A new receiver for each row, with the files removed afterwards, so one row cannot affect the
  // count of another.
  for (const auto& row : rows) {
    HighSpeedReceiver* r = NewReceiver();
    ASSERT_EQ(First(r, t.Control()[0]), 0);
    EXPECT_EQ(Next(r, row.packet), row.answer) << row.name;
    EXPECT_EQ(r->Bitmap().CountSet(), 0) << row.name;
    EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving) << row.name;
    r->Close();
    fs::remove(TempPath());
    fs::remove(ResumePath());
  }
  HighSpeedReceiver* r = NewReceiver();
  ASSERT_EQ(First(r, t.Control()[0]), 0);
  EXPECT_EQ(Next(r, packet(3, 0)), 0) << "a payload length of 0 ends the transmission, whatever its number";
  EXPECT_TRUE(Logged("Velarin End of Transmission <7>"));
}

// After a write fails, the later packets are not written either, even if they could be; the resume
// bitmap then holds just what came before the failure.
TEST_F(HighSpeed, AFailedWriteEndsWritingForTheRestOfTheTransmission) {
  const Transmission t = Plain(3000);
  HighSpeedReceiver* r = NewReceiver();
  ASSERT_EQ(First(r, t.Control()[0]), 0);
  EXPECT_EQ(Next(r, t.Data(0)), 1);
  // An end marker closes the data file: the next packet cannot be written.
  EXPECT_EQ(Next(r, HighSpeedPacket(0x5E, kId, 9, 1, 1, nullptr, 0)), 0);
  // The failing packet is still answered with 1, so callers learn of the failure from CurrentState
  // and not from the answer.
  EXPECT_EQ(Next(r, t.Data(1)), 1);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kFailed);
  EXPECT_EQ(Next(r, t.Data(2)), 0);
  EXPECT_EQ(r->Bitmap().CountSet(), 1) << "the failed packet's bit stays clear, and nothing after it is written";
  EXPECT_EQ(r->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].status.status, RS_Incomplete);
  // Packet 0 alone was written, so just the highest bit is set.
  EXPECT_EQ(gSeen[0].bitmap, Bytes{0x80});
}

TEST_F(HighSpeed, ARefusedFirstPacketLeavesTheReceiverNew) {
  const Transmission t = Plain(3000);
  Bytes wrong_type = t.Control()[0];
  // Sixteen bytes of packet header come first, so this is byte 172 of the control stream, the one
  // holding the transmission type.
  wrong_type[16 + 172] = 0x89;
  HighSpeedReceiver* r = NewReceiver();
  EXPECT_EQ(First(r, wrong_type), -1);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kNew);
  EXPECT_EQ(First(r, t.Data(0)), -1) << "not packet 1";
  // The two refusals above left no trace, so the same receiver can still begin. Once it has begun,
  // another first packet is refused and the running reception is not disturbed.
  EXPECT_EQ(First(r, t.Control()[0]), 0);
  EXPECT_EQ(First(r, t.Control()[0]), -1) << "a second first packet";
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving);
}

// Size and modification time identify a file already delivered. The receiver then opens no
// temporary file and reports RS_AlreadyPresent, but still runs the chain so that the status can be
// passed on.
TEST_F(HighSpeed, AFileAlreadyThereIsNotReceivedAgain) {
  const Transmission t = Plain(3000);
  const std::string landed = dir_ + "/recv/a.bin";
  tovra::test::WriteText(landed, t.data);
  // One second off the announced 1600000000, which checks that the times need not match exactly.
  utimbuf times{1600000001, 1600000001};  // within 2 seconds of the time sent
  ASSERT_EQ(utime(landed.c_str(), &times), 0);
  HighSpeedReceiver* r = NewReceiver();
  SendPass(r, t);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kFailed);
  EXPECT_EQ(r->Status(), RS_AlreadyPresent);
  EXPECT_FALSE(fs::exists(TempPath()));
  EXPECT_EQ(r->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].status.status, RS_AlreadyPresent);
}

// A factory has a fixed signature with no room for a map, so the test leaves it here. It points
// into the fixture and must be cleared before that goes.
ReceiveDirectoryMap* gDeliveryMap = nullptr;

// The reference taken here keeps the step alive during QueryInterface. Releasing it leaves the
// caller's reference, or frees the step if the interface is not supported.
int MakeDelivery(ISupport*, const zqID&, const zqID& iid, void** out) {
  auto* step = new PackageExtractStep(*gDeliveryMap);
  step->AddRef();
  const int r = step->QueryInterface(iid, out);
  step->Release();
  return r;
}

TEST_F(HighSpeed, TheFileIsDeliveredButNeverThroughALinkBelowTheReceiveFolder) {
  gDeliveryMap = map_.get();
  // After the probe; the factory goes with this test's repository.
  Repository::RegisterFactoryDirect(CLSID_PackageExtractStep, "test", &MakeDelivery, true, true);
  RSLPPCID.Write(1, CLSID_PackageExtractStep);
  fs::create_directories(dir_ + "/recv");
  // The target of both links lies outside the receive folder; its unchanged content at the end
  // proves that no row wrote through a link.
  tovra::test::WriteText(dir_ + "/elsewhere/a.bin", "theirs");
  fs::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/recv/linkdir");
  fs::create_symlink(dir_ + "/elsewhere/a.bin", dir_ + "/recv/a.bin");
  // The link is met at three places: as the folder itself, as the parent of a folder still to be
  // made, and as the file's own name. The last row has no link and shows that delivery works at
  // all.
  const struct {
    const char* folder;
    bool delivered;
  } rows[] = {{"linkdir", false}, {"linkdir\\new", false}, {"", false}, {"sub", true}};
  for (const auto& row : rows) {
    Transmission t = Plain(3000);
    t.fields.folder = row.folder;
    HighSpeedReceiver* r = NewReceiver();
    SendPass(r, t);
    // A delivery that was turned down does not change the answer of PostProcess, so the check has
    // to look at the disk.
    EXPECT_EQ(r->PostProcess(), 0) << row.folder;
    r->Close();
    if (row.delivered) {
      EXPECT_EQ(tovra::test::ReadText(dir_ + "/recv/" + row.folder + "/a.bin"), t.data);
    }
    fs::remove(TempPath());
    fs::remove(ResumePath());
  }
  // Checked once after the loop for the rows together, along with the folder that must not appear
  // behind the link and the link that must not be replaced.
  EXPECT_EQ(tovra::test::ReadText(dir_ + "/elsewhere/a.bin"), "theirs");
  EXPECT_FALSE(fs::exists(dir_ + "/elsewhere/new"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/recv/a.bin"));
  gDeliveryMap = nullptr;
}

TEST_F(HighSpeed, ErrorCorrectionNamingAndStep) {
  Transmission t = Plain(3000);
  // The naming flags make the receiver put fec_last_character in place of the name's last letter:
  // a.bix with 't' becomes a.bit, both in the tree and on disk.
  t.fields.file_name = "a.bix";
  t.fields.fec_code = 5;
  t.fields.flags = hs::kFlagFecNamingLow | hs::kFlagFecNamingHigh;
  t.fields.fec_last_character = 't';
  t.fields.fec_file_size = 2500;
  HighSpeedReceiver* r = NewReceiver();
  SendPass(r, t);
  EXPECT_EQ(r->LocalPath(), dir_ + "/recv/a.bit");
  EXPECT_EQ(r->PostProcess(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].virtual_path, "\\a.bit");
  // With error correction the file has two sizes: 2500 bytes once decoded, and the 3000 sent,
  // which the packets are counted by.
  EXPECT_EQ(gSeen[0].file.size, 2500u);
  EXPECT_EQ(gSeen[0].file.transmission_size, 3000u);
  // The last four bytes are the step's parameter, the code 5 with its low byte first.
  EXPECT_EQ(gSeen[0].file_steps, (Bytes{1, 0, 0, 0, 1, 0, 4, 0, 5, 0, 0, 0}));

  t.fields.fec_code = 20101;  // above the largest code
  HighSpeedReceiver* refused = NewReceiver();
  SendPass(refused, t);
  EXPECT_EQ(refused->CurrentState(), HighSpeedReceiver::kFailed);
}

}  // namespace

// Each refusal answers its code and says why in a diagnostic line, the
// receiver's own and those of its set-up alike.
TEST_F(HighSpeed, EachRefusalIsAnsweredAndLoggedWithItsCause) {
  const Transmission plain = Plain(3000);
  // Takes the transmission by value and returns its first control packet, which is enough to
  // provoke a refusal.
  const auto control = [](Transmission t) { return t.Control()[0]; };
  // Changes a single byte of a valid packet, so each such case fails for one reason. Offsets are
  // written as 16 for the packet header plus the place in the control stream.
  const auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes b = control(plain);
    b[at] = value;
    return b;
  };
  Transmission addressed = Plain(3000);
  addressed.fields.type = 5;
  addressed.fields.lowest = 100;
  addressed.fields.highest = 140;  // this station is 150
  Transmission fec_too_large = Plain(3000);
  fec_too_large.fields.fec_code = 20101;
  fec_too_large.fields.flags = hs::kFlagFecNamingLow | hs::kFlagFecNamingHigh;
  fec_too_large.fields.fec_last_character = 't';
  Bytes short_stream = control(plain);
  // Cutting the packet alone would trip the check of the stated payload length, so bytes 14 and 15
  // are set to 100, low byte first. The packet is then consistent and the control stream's own
  // length check answers.
  short_stream.resize(16 + 100);
  short_stream[14] = 100;  // the payload length it states
  short_stream[15] = 0;

  // Each case feeds a new receiver in its own way and names the code and the exact line expected.
  // Where no packet was taken, the line shows id 0 or none.
  const struct {
    const char* what;
    std::function<int(HighSpeedReceiver*)> feed;
    int code;
    std::string line;
  } cases[] = {
      {"a buffer shorter than a packet's header", [&](HighSpeedReceiver* r) { return First(r, Bytes(10, 0)); },
       RCV_E_FAIL, "Velarin Initialization refused: 10 bytes, shorter than a packet's header or its stated payload"},
      {"not packet 1", [&](HighSpeedReceiver* r) { return First(r, plain.Data(0)); }, RCV_E_FAIL,
       "Velarin <7> Initialization refused: packet 2 is not the first control packet"},
      {"a stream shorter than its header", [&](HighSpeedReceiver* r) { return First(r, short_stream); }, RCV_E_FAIL,
       "Velarin <7> Initialization refused: control stream shorter than its header"},
      {"no marker", [&](HighSpeedReceiver* r) { return First(r, patched(16 + 188, 'X')); }, RCV_E_FAIL,
       "Velarin <7> Initialization refused: no EOL- marker after the header"},
      {"type 9", [&](HighSpeedReceiver* r) { return First(r, patched(16 + 172, 0x89)); }, RCV_E_FAIL,
       "Velarin <7> Initialization refused: transmission type not 5 to 8"},
      {"packet size 0", [&](HighSpeedReceiver* r) { return First(r, patched(16 + 178, 0)); }, RCV_E_FAIL,
       "Velarin <7> Initialization refused: packet size 0"},
      {"a station outside the addressed ones", [&](HighSpeedReceiver* r) { return First(r, control(addressed)); },
       RCV_E_FAIL, "Velarin <7> Initialization refused: station <150> outside the addressed stations <100> to <140>"},
      {"a second first packet",
       [&](HighSpeedReceiver* r) {
         EXPECT_EQ(First(r, control(plain)), RCV_OK);
         return First(r, control(plain));
       },
       RCV_E_FAIL, "Velarin <7> Initialization refused: the receiver has already begun"},
      {"post-processing before a destination", [&](HighSpeedReceiver* r) { return r->PostProcess(); }, RCV_E_FAIL,
       "Velarin <0> Post Processing refused: the file's destination was never worked out"},
      {"post-processing twice",
       [&](HighSpeedReceiver* r) {
         SendPass(r, plain);
         EXPECT_EQ(r->PostProcess(), RCV_OK);
         return r->PostProcess();
       },
       RCV_E_FAIL, "Velarin <7> Post Processing refused: already post-processed"},
      // The packet is taken; the set-up that follows fails and says why.
      {"an error-correction code above the largest", [&](HighSpeedReceiver* r) { return First(r, control(fec_too_large)); },
       RCV_OK, "Velarin <7> Set-up failed: error-correction code 20101 above 20100"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so a line logged by an earlier one cannot satisfy the check.
    gLog.clear();
    HighSpeedReceiver* r = NewReceiver();
    EXPECT_EQ(c.feed(r), c.code) << c.what;
    EXPECT_TRUE(Logged(c.line)) << c.what << ": " << ::testing::PrintToString(gLog);
    r->Close();
  }
}

// Pins the numeric values, which callers may compare directly. A number without a name, such as
// -3, gives "RCV_?" instead of a null pointer.
TEST(ReceiverResults, NamesKeepTheNumbersCallersSee) {
  const struct {
    int code;
    const char* name;
  } names[] = {{0, "RCV_OK"},           {1, "RCV_MORE"},          {-1, "RCV_E_FAIL"},
               {-2, "RCV_E_NOMEMORY"},  {-15, "RCV_E_BADCONTROL"}, {-17, "RCV_NOTHINGTORECEIVE"},
               {-30, "RCV_E_NOCONTROL"}, {-3, "RCV_?"}};
  for (const auto& n : names) EXPECT_STREQ(ReceiverResultName(n.code), n.name) << n.code;
  EXPECT_EQ(RCV_NOTHINGTORECEIVE, kNothingToReceive);
}

namespace {

// These names resolve to the receive folder itself, so there is no file to write. The refusal has
// to come before the temporary and resume files are made, or they would stay behind.
TEST_F(HighSpeed, AFileNameNamingTheReceiveFolderIsRefusedBeforeAnythingIsMade) {
  for (const char* name : {".", "\\.", "\\.\\."}) {
    Transmission t = Plain(3000);
    t.fields.file_name = name;
    HighSpeedReceiver* r = NewReceiver();
    SendPass(r, t);
    EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kFailed) << name;
    EXPECT_FALSE(fs::exists(ResumePath())) << name;
    // Whether the folder exists is asked first, because is_empty throws for a path that is not
    // there.
    EXPECT_TRUE(!fs::exists(dir_ + "/temp") || fs::is_empty(dir_ + "/temp")) << name;
  }
}

TEST_F(HighSpeed, BitmapsOfAllReceptionsStayWithinTheirBudget) {
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword("BitmapMemoryLimitMB", 1), ERROR_SUCCESS);
  // P = 240: a data size near 4 GB takes a bitmap of over 2 MB.
  Transmission big = Plain(1, 1);
  // 0xF0000000 / 240 is 16777216 packets; at one bit each that is 2097152 bytes, twice the limit
  // of 1 MB. Just the announcement is sent.
  big.fields.data_size = 0xF0000000u;
  HighSpeedReceiver* r = NewReceiver();
  First(r, big.Control()[0]);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kFailed);
  EXPECT_TRUE(!fs::exists(dir_ + "/temp") || fs::is_empty(dir_ + "/temp"));
  EXPECT_FALSE(fs::exists(ResumePath()));
  // A normal one afterwards is received whole.
  const Transmission t = Plain(3000);
  // The refused receiver is still held here, so if its bitmap had stayed on the account, this
  // small one would be refused as well.
  HighSpeedReceiver* ok = NewReceiver();
  SendPass(ok, t);
  EXPECT_EQ(ok->CurrentState(), HighSpeedReceiver::kReceiving);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
}

// The temporary folder on a disk of 16 MB of its own (a tmpfs; skipped where
// it cannot be mounted) that keeps a floor of 1 MB free.
class HighSpeedOnASmallDisk : public HighSpeed {
 protected:
  void SetUp() override {
    HighSpeed::SetUp();
    std::string why;
    // Mounted after the base SetUp, which sets dir_. A skip leaves SetUp here but TearDown still
    // runs, which is why mounted_ records whether there is a disk to unmount.
    if (!tovra::test::MountSmallDisk(Disk(), "16m", &why)) GTEST_SKIP() << why;
    mounted_ = true;
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("MinimumFreeSpaceMB", 1), ERROR_SUCCESS);
  }
  void TearDown() override {
    // The receivers go first so that their files on the small disk are closed. The detaching
    // unmount then works even if something still holds the disk, and it comes before the base
    // class takes down the rest.
    receivers_.clear();
    if (mounted_) umount2(Disk().c_str(), MNT_DETACH);
    HighSpeed::TearDown();
  }
  std::string Disk() const { return dir_ + "/temp"; }
  std::int64_t Free() const { return FreeBytes(Disk()); }
  // Looks for a part of a line, for messages that begin with a path or carry more detail; Logged
  // wants the whole line.
  bool Told(const std::string& part) const {
    return std::any_of(gLog.begin(), gLog.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  bool mounted_ = false;
};

TEST_F(HighSpeedOnASmallDisk, AnnouncementsTakeNoDiskAndANormalFileLandsAfterThem) {
  const std::int64_t before = Free();
  ASSERT_GT(before, 1 << 20);
  // The first size is 3 GB, far more than the disk. The second would fit but leave just 256 KB,
  // less than the floor of 1 MB. Both are accepted, since room is checked when bytes are written
  // and not when they are announced.
  const std::uint32_t sizes[] = {3u << 30, static_cast<std::uint32_t>(before - (256 << 10))};
  for (const std::uint32_t size : sizes) {
    Transmission t = Plain(0);
    t.fields.data_size = size;
    HighSpeedReceiver* r = NewReceiver();
    EXPECT_EQ(First(r, t.Control()[0]), 0);
    EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kReceiving) << size;
    // Up to 1 MB of difference is allowed for bookkeeping; setting aside the announced size would
    // exceed it by far. The same is checked again after closing.
    EXPECT_LE(std::llabs(Free() - before), 1 << 20) << size;
    r->Close();
    receivers_.clear();
    EXPECT_LE(std::llabs(Free() - before), 1 << 20) << size;
    fs::remove(TempPath());  // the next one is no retransmission of it
    fs::remove(ResumePath());
  }
  const Transmission t = Plain(5000);
  HighSpeedReceiver* r = NewReceiver();
  EXPECT_EQ(SendPass(r, t), 0);
  EXPECT_EQ(r->PostProcess(), 0);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
}

TEST_F(HighSpeedOnASmallDisk, ADiskThatFillsStopsTheReceptionWithItsResumeFile) {
  const Transmission t = Plain(32 << 20, 255);  // twice the disk
  HighSpeedReceiver* r = NewReceiver();
  // The pass goes on after the disk is full, so the floor checked below also shows that the later
  // packets were not written.
  SendPass(r, t);
  EXPECT_EQ(r->CurrentState(), HighSpeedReceiver::kFailed);
  EXPECT_TRUE(Told("not written (no room on its disk above MinimumFreeSpaceMB): receiving stops"))
      << ::testing::PrintToString(gLog);
  EXPECT_GE(Free(), 1 << 20) << "the floor stays free";
  EXPECT_EQ(r->PostProcess(), 0);
  EXPECT_TRUE(Told("Velarin <7> Incomplete transmission save ZTI file"));
  // The resume file lies in dir_/resume, outside the small disk, so it can be saved although the
  // data file has no room left.
  ASSERT_TRUE(fs::exists(ResumePath()));
  receivers_.clear();

  // With room again, a retransmission completes it.
  ASSERT_EQ(mount(nullptr, Disk().c_str(), nullptr, MS_REMOUNT, "size=64m"), 0) << std::strerror(errno);
  HighSpeedReceiver* again = NewReceiver();
  // Enlarging the mounted disk keeps its contents, so the packets from the first attempt are still
  // in the data file and the loaded resume file matches them.
  SendPass(again, t);
  EXPECT_TRUE(Told("Velarin <7> ZTI file loaded successfully"));
  EXPECT_EQ(again->PostProcess(), 0);
  EXPECT_EQ(tovra::test::ReadText(TempPath()), t.data);
  EXPECT_FALSE(fs::exists(ResumePath()));
}

}  // namespace
