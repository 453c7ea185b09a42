// The error-correction step on a file as a reception leaves it: its data in
// the form for sending with some packets never written, and its bitmap.
#include "receiver/steps/post_processing_steps.h"

#include "component/tests/diagnostic_lines.h"
#include "component/tests/repository_home.h"
#include "codec/compression/compression.h"
#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "receiver/steps/tests/step_tree.h"
#include "test_support/text_files.h"

#include <algorithm>
#include <random>

using namespace tovra;
using namespace receivertest;

namespace {

using tovra::test::ReadText;
using tovra::test::WriteText;

// Damages a sent file in known packets and checks what FecRepairStep makes of it. Receive encodes
// the original into temp_, blanks the lost packets and notes the others in the bitmap of tree_.
// Run then applies the step to file node 0, and the tests compare the file's status and the bytes
// of temp_ with the original or with sent_, the damaged copy. Receive has to come before Run,
// which works on the file node and records that Receive puts into the tree.
constexpr std::uint32_t kPacket = 1024;

// The fixed seed gives the same 40000 bytes at each call, so a test compares with a fresh call
// instead of keeping a copy. Every third byte is random, which keeps the compressed form well
// above the 3000 bytes a cut stream is shortened to.
std::string Original() {
  std::mt19937 gen(9);
  std::string s(40000, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i % 3 ? 'x' : gen());
  return s;
}

class FecRepair : public tovra::test::RepositoryHome {
 protected:
  // The file sent with `code` (compressed first above 20100), received
  // without the packets `lost` names; its tree, with the file's status.
  // A stream cut short (cut) stands for one that cannot be inflated whole.
  void Receive(std::uint32_t code, std::int32_t status, bool (*lost)(std::uint64_t), bool cut = false) {
    const std::string dir = home_.folder().path();
    WriteText(dir + "/orig", Original());
    std::string source = dir + "/orig";
    // The base itself is not a compressed code, hence the strict comparison: 21104 is compressed
    // and then encoded with 21104 - 20100 = 1004, while 1004 goes straight to the encoder.
    if (code > kCompressedCodeBase) {
      ASSERT_EQ(ZlibCompressFile(source.c_str(), (dir + "/z").c_str()), kCodecOk);
      source = dir + "/z";
      if (cut) WriteText(source, ReadText(source).substr(0, 3000));
    }
    const std::uint32_t fec_code = code > kCompressedCodeBase ? code - kCompressedCodeBase : code;
    ASSERT_EQ(TovraFPavickEncodeFile(source.c_str(), temp_.c_str(), static_cast<int>(fec_code), kPacket), kCodecOk);
    std::string sent = ReadText(temp_);
    const std::uint64_t packets = sent.size() / kPacket;
    Bytes bitmap((packets + 7) / 8, 0);
    for (std::uint64_t i = 0; i < packets; ++i) {
      if (lost(i)) {
        // A lost packet becomes zeros and the file keeps its length, so the later packets stay at
        // their offsets and the bitmap is what tells a loss from data.
        sent.replace(i * kPacket, kPacket, std::string(kPacket, '\0'));
      } else {
        // The first packet of a byte has its highest bit: packet 10 sets 0x80 >> 2 = 0x20 in byte
        // 1.
        bitmap[i >> 3] = static_cast<std::uint8_t>(bitmap[i >> 3] | 0x80 >> (i & 7));
      }
    }
    WriteText(temp_, sent);
    sent_ = sent;
    StatusRecordOf(tree_.get())->bytes_per_packet = kPacket;
    tree_.Add({status, dir + "/recv/f", temp_});
    tree_.tree().Set(tree_.FileNode(0), TI_PacketBitmap, bitmap);
  }

  // The step data is the code's four bytes; a test passes a smaller length to present it cut off.
  int Run(std::uint32_t code, std::int32_t length = 4) {
    return RunStep<FecRepairStep>(tree_.get(), tree_.FileNode(0), &code, length);
  }
  std::int32_t FileStatus() { return FileRecordOf(tree_.get(), tree_.FileNode(0))->status; }

  std::string temp_ = home_.folder() / "f.1.ZDT";
  std::string sent_;
  StepTree tree_{RS_Incomplete};
};

// Packets 3, 13, 23 and so on: a loss that code 1004 can make good, where Half loses packets 0, 2,
// 4 and so on and is beyond it.
bool EveryTenth(std::uint64_t i) { return i % 10 == 3; }
bool None(std::uint64_t) { return false; }
bool Half(std::uint64_t i) { return i % 2 == 0; }

struct FecCase {
  const char* name;
  std::uint32_t code;
  std::int32_t status_before;
  bool (*lost)(std::uint64_t);
  std::int32_t status_after;
  bool restored;  // the original file is back; else the data is as received
};

class FecRepairCases : public FecRepair, public ::testing::WithParamInterface<FecCase> {};

// The step answers 0 even when the repair is impossible, so the outcome has to be read from the
// file's status. The contents are compared inside EXPECT_TRUE, which keeps 40000 bytes out of a
// failure message.
TEST_P(FecRepairCases, SetsTheFileStatusFromTheRepair) {
  const FecCase& c = GetParam();
  Receive(c.code, c.status_before, c.lost);
  EXPECT_EQ(Run(c.code), 0);
  EXPECT_EQ(FileStatus(), c.status_after);
  if (c.restored) {
    EXPECT_TRUE(ReadText(temp_) == Original()) << "the file is not the one sent";
  } else {
    EXPECT_TRUE(ReadText(temp_) == sent_) << "the received data was changed";
  }
}

// NothingLost still expects the original back: a whole file is in the form for sending and has to
// be decoded, though its status stays RS_Complete. The last two cases are passed over by status
// alone, so their losses remain.
INSTANTIATE_TEST_SUITE_P(
    Files, FecRepairCases,
    ::testing::Values(FecCase{"PacketsRebuilt", 1004, RS_Incomplete, EveryTenth, RS_Repaired, true},
                      FecCase{"NothingLost", 1004, RS_Complete, None, RS_Complete, true},
                      FecCase{"TooMuchLost", 1004, RS_Incomplete, Half, RS_Incomplete, false},
                      FecCase{"CompressedAndRebuilt", 21104, RS_Incomplete, EveryTenth, RS_Repaired, true},
                      FecCase{"AlreadyRepaired", 1004, RS_Repaired, EveryTenth, RS_Repaired, false},
                      FecCase{"AlreadyPresent", 1004, RS_AlreadyPresent, EveryTenth, RS_AlreadyPresent, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FecRepair, AFileKeptFromAnEarlierSendingIsNotDecodedAgain) {
  // Whole as received, but marked as already what the chain made of it.
  Receive(1004, RS_Complete, None);
  // The record is empty, since its presence is the mark. Without it this is the NothingLost case,
  // which does decode.
  tree_.tree().Set(tree_.FileNode(0), TI_KeptData, {});
  EXPECT_EQ(Run(1004), 0);
  EXPECT_EQ(FileStatus(), RS_Complete);
  EXPECT_TRUE(ReadText(temp_) == sent_) << "the kept data was decoded again";
}

TEST_F(FecRepair, TheCodeAtTheCompressionBaseIsNotACompressedOne) {
  Receive(1004, RS_Incomplete, EveryTenth);
  EXPECT_EQ(Run(kCompressedCodeBase), 0);
  EXPECT_EQ(FileStatus(), RS_Incomplete) << "20100 is no code the decoder knows";
  EXPECT_TRUE(ReadText(temp_) == sent_);
}

TEST_F(FecRepair, StepDataShorterThanACodeIsNotRead) {
  Receive(1004, RS_Incomplete, EveryTenth);
  EXPECT_EQ(Run(1004, 3), -1);
  EXPECT_EQ(FileStatus(), RS_Incomplete);
  EXPECT_TRUE(ReadText(temp_) == sent_);
}

// Each refusal answers -1: a file with status RS_None, one with a status but no bitmap, and a null
// node. Receive is not called, so the trees hold just what is added here.
TEST_F(FecRepair, AFileWithoutItsRecordsOrReceivedDataIsRefused) {
  StepTree t(RS_Incomplete);
  t.Add({RS_None, "/recv/f", temp_});
  const std::uint32_t code = 1004;
  EXPECT_EQ(RunStep<FecRepairStep>(t.get(), t.FileNode(0), &code, 4), -1) << "nothing received";
  StepTree no_bitmap(RS_Incomplete);
  no_bitmap.Add({RS_Incomplete, "/recv/f", temp_});
  EXPECT_EQ(RunStep<FecRepairStep>(no_bitmap.get(), no_bitmap.FileNode(0), &code, 4), -1) << "no bitmap";
  EXPECT_EQ(RunStep<FecRepairStep>(no_bitmap.get(), nullptr, &code, 4), -1) << "no file node";
}

// The factory hands out this one object each time, so its lines outlive a test and have to be
// cleared before they are counted.
tovra::test::DiagnosticLines gDiagnostics;
int MakeLineLog(ISupport*, const zqID&, const zqID& iid, void** out) { return gDiagnostics.QueryInterface(iid, out); }

// A repaired file whose decompression does not finish is not the file sent:
// it is not complete (nor delivered as the compressed bytes), every packet is
// to come again (its data is no longer as received), and a line names it.
TEST_F(FecRepair, ADecompressionThatDoesNotFinishLeavesTheFileNotReceived) {
  Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeLineLog, true, true);
  gDiagnostics.lines.clear();
  // The first 3000 bytes of the compressed file are what gets encoded, so the packets can be
  // rebuilt and the failure comes afterwards, when the stream ends too early.
  Receive(21104, RS_Incomplete, EveryTenth, true);
  EXPECT_EQ(Run(21104), 0);
  EXPECT_EQ(FileStatus(), RS_Incomplete);
  std::int32_t length = 0;
  void* bitmap = nullptr;
  ASSERT_EQ(tree_.get()->GetRecord(tree_.FileNode(0), TI_PacketBitmap, &length, &bitmap, nullptr), 0);
  const auto* bytes = static_cast<const std::uint8_t*>(bitmap);
  EXPECT_TRUE(std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; }))
      << "the data was decoded: its packets are no longer as received";
  // Asserted, because the checks below index the first line.
  ASSERT_EQ(gDiagnostics.lines.size(), 1u);
  EXPECT_NE(gDiagnostics.lines[0].find(home_.folder() / "recv/f"), std::string::npos) << gDiagnostics.lines[0];
  EXPECT_NE(gDiagnostics.lines[0].find("not one whole zlib stream"), std::string::npos) << gDiagnostics.lines[0];
}

}  // namespace
