/*
 * Builds transmissions from small files in a temporary folder and reads the results back with the
 * receiver's own readers, so that writer and reader are held to the same layout. Each test is
 * written as a command line: the fixture parses it, hands the options to BuildTransmission and
 * keeps the reason for a failure. The tests cover the ordinary control record, error correction,
 * the high-speed header, the transmission id and the files that are refused.
 */
#include "tools/tovra-send/transmission_builder.h"

#include "receiver/core/control_record.h"
#include "hsreceiver/hs_packet.h"
#include "tools/tovra-send/high_speed_stream.h"
#include "platform/little_endian.h"
#include "receiver/core/tagged_list.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

#include <gtest/gtest.h>
#include <utime.h>

using namespace tovra;
using namespace tovra::send;

namespace {

class Building : public ::testing::Test {
 protected:
  // Returns the full path. The modification time is set because it goes into the control record
  // and the id; with a fixed default, the id does not change with the clock.
  std::string File(const std::string& name, std::size_t size, time_t mtime = 1700000000) {
    const std::string path = dir_ / name;
    test::WriteText(path, std::string(size, 'f'));
    const utimbuf t{mtime, mtime};
    EXPECT_EQ(utime(path.c_str(), &t), 0);
    return path;
  }
  // The arguments must be ones the parser takes, since the options are dereferenced afterwards. An
  // empty result therefore means that BuildTransmission refused, with its reason in error_.
  std::optional<Transmission> Build(std::vector<std::string> args) {
    std::string error;
    auto o = ParseSendOptions(args, &error);
    EXPECT_TRUE(o) << error;
    auto t = BuildTransmission(*o, &error_);
    return t;
  }

  test::TempDir dir_;
  std::string error_;
};

TEST_F(Building, TheControlRecordReadsBackAsTheStationReadsIt) {
  // Three packets, the last one short; one whole packet; none.
  const std::size_t a_size = 2 * kBytesPerPacket + 452;
  const std::string a = File("a.txt", a_size), b = File("b.bin", kBytesPerPacket), e = File("empty", 0);
  auto t = Build({"--repeat", "2", "--steps", "100=news", "--file-steps", "9100=x", a, b, e});
  ASSERT_TRUE(t) << error_;
  ASSERT_GE(t->record.size(), 4u);
  // The record is a 32-bit type followed by the transmission part. The part's length field counts
  // itself but not the type, hence the 4 taken off below.
  EXPECT_EQ(LoadU32(t->record.data()), 2u);
  ControlTransmission c;
  ASSERT_TRUE(ReadTransmissionPart(t->record.data() + 4, t->record.size() - 4, c));
  EXPECT_EQ(c.length, t->record.size() - 4);
  EXPECT_EQ(c.bytes_per_packet, 1448u) << "a data datagram of 1472 bytes, one 1500-byte IPv4 frame";
  EXPECT_EQ(c.cycle_packets, 4u);  // 3 + 1 + 0
  // The 4 packets of a cycle, sent twice for --repeat 2.
  EXPECT_EQ(c.packets, 8u);
  EXPECT_EQ(c.name, "a.txt");
  ASSERT_EQ(c.files.size(), 3u);
  EXPECT_EQ(c.files[0].virtual_path, "a.txt");
  EXPECT_EQ(c.files[0].packets, 3u);
  EXPECT_EQ(c.files[0].size, a_size);
  EXPECT_EQ(c.files[0].transmission_size, a_size);
  EXPECT_EQ(c.files[0].modification_time, 1700000000u);
  EXPECT_EQ(c.files[2].packets, 0u);
  // Packet numbers run on through the files: a.txt has 0 to 2, so b.bin starts at 3.
  EXPECT_EQ(t->files[1].first_packet, 3u);
  std::vector<TaggedEntry> steps;
  ASSERT_TRUE(ReadTaggedList(c.steps.data(), c.steps.size(), steps));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].id, 100);
  EXPECT_EQ(std::string(steps[0].data.begin(), steps[0].data.end()), "news");
  ASSERT_TRUE(ReadTaggedList(c.files[1].steps.data(), c.files[1].steps.size(), steps));
  EXPECT_EQ(steps[0].id, 9100);
  EXPECT_TRUE(c.codes.empty());
}

TEST_F(Building, WithFecEachFileIsSentInItsEncodedFormBehindTheRepairStep) {
  // With its 16-byte header, more than two groups of 10 data packets.
  const std::size_t size = 25 * kBytesPerPacket;
  // 36200 bytes and the header make 36216, while two groups hold 2 * 10 * 1448 = 28960, so a third
  // group is begun.
  const std::string a = File("a.txt", size);
  for (std::uint32_t code : {1004u, 21004u}) {
    auto t = Build({"--fec", std::to_string(code), "--file-steps", "9100=x", a});
    ASSERT_TRUE(t) << error_;
    ControlTransmission c;
    ASSERT_TRUE(ReadTransmissionPart(t->record.data() + 4, t->record.size() - 4, c));
    ASSERT_EQ(c.files.size(), 1u);
    const SendFile& f = t->files[0];
    EXPECT_EQ(c.files[0].size, size) << "the size of the file that lands";
    EXPECT_EQ(c.files[0].transmission_size, f.transmission_size);
    EXPECT_EQ(test::ReadText(f.data_path).size(), f.transmission_size);
    // The builder rounds up and this division rounds down, so they agree only if the encoded form
    // is a whole number of packets.
    EXPECT_EQ(c.files[0].packets, f.transmission_size / kBytesPerPacket);
    if (code == 1004) {
      EXPECT_EQ(f.transmission_size, 3u * 14 * kBytesPerPacket) << "three groups of 10 + 4 packets";
    } else {
      EXPECT_LT(f.transmission_size, 14u * kBytesPerPacket) << "a file of one letter shrinks to one group";
    }
    std::vector<TaggedEntry> steps;
    ASSERT_TRUE(ReadTaggedList(c.files[0].steps.data(), c.files[0].steps.size(), steps));
    ASSERT_EQ(steps.size(), 2u);
    // The repair step stands before the one given with --file-steps. Its data is the code as
    // typed, so 21004 and not the 904 left after the compression base.
    EXPECT_EQ(steps[0].id, 1u);
    ASSERT_EQ(steps[0].data.size(), 4u);
    EXPECT_EQ(LoadU32(steps[0].data.data()), code);
    EXPECT_EQ(steps[1].id, 9100u);
    EXPECT_EQ(t->group_packets, code == 1004 ? 14u : 13u) << "21004 is 904 compressed: 9 + 4 packets a group";
    // For 14 packets a group has 20272 bytes, which makes 206 groups; for 13 it has 18824, which
    // makes 222.
    EXPECT_EQ(t->interleave, (4u << 20) / (t->group_packets * kBytesPerPacket)) << "as many groups as 4 MiB hold";
  }
  auto t = Build({"--fec", "1004", "--interleave", "2", a});
  ASSERT_TRUE(t) << error_;
  EXPECT_EQ(t->interleave, 2u);
  t = Build({"--fec", "17164", a});
  ASSERT_TRUE(t) << error_;
  EXPECT_EQ(t->group_packets, 235u);
  EXPECT_EQ(t->interleave, 12u) << "235 packets of 1448 bytes: 12 groups in 4 MiB";
  t = Build({a});
  ASSERT_TRUE(t) << error_;
  EXPECT_EQ(t->group_packets, 1u) << "a file as it is goes in the plain order";
  EXPECT_EQ(t->interleave, 1u);
}

// A high-speed file with error correction: its encoded form is sent, in
// packets of the high-speed payload size, under the error-correction naming
// that gives the station the true name and size back.
TEST_F(Building, AHighSpeedFileWithFecAndAcknowledgementFlags) {
  // Two groups hold 2 * 10 * 1008 = 20160 bytes, so 25000 need a third, and 42336 bytes are sent.
  const std::string a = File("fast.bin", 25000);
  auto t = Build({"--type", "69", "--fec", "1004", "--ack", "always,incomplete", a});
  ASSERT_TRUE(t) << error_;
  const SendFile& f = t->files[0];
  EXPECT_EQ(f.transmission_size, 3u * 14 * 1008) << "three groups of 10 + 4 packets of 1008 bytes";
  EXPECT_EQ(test::ReadText(f.data_path).size(), f.transmission_size);
  EXPECT_EQ(f.packets, 3u * 14);
  EXPECT_EQ(t->group_packets, 14u);
  const auto stream = HighSpeedControlStream(t->high_speed, &error_);
  ASSERT_TRUE(stream) << error_;
  const hs::ControlRead read = hs::ReadControlHeader(*stream);
  ASSERT_TRUE(read.header);
  const hs::ControlHeader& h = *read.header;
  EXPECT_EQ(h.fec_code, 1004u);
  EXPECT_EQ(h.flags, hs::kFlagFecNamingLow | hs::kFlagFecNamingHigh | hs::kFlagAckAlways | hs::kFlagAckIncomplete);
  EXPECT_EQ(h.data_size, f.transmission_size);
  // data_size is that of the encoded form, so the true size and the true last letter travel in
  // fields of their own, and the name sent ends in "_" in place of "n".
  EXPECT_EQ(h.TrueFileSize(), 25000u);
  EXPECT_EQ(h.TrueLastCharacter(), 'n');
  EXPECT_EQ(h.FileName(), "fast.bi_");

  auto plain = Build({"--type", "69", "--ack", "incomplete", a});
  ASSERT_TRUE(plain) << error_;
  // Without --fec neither naming flag is set, and the size sent is that of the file itself.
  EXPECT_EQ(plain->high_speed.flags, hs::kFlagAckIncomplete);
  EXPECT_EQ(plain->high_speed.data_size, 25000u);
  EXPECT_EQ(plain->high_speed.fec_code, 0u);
}

TEST_F(Building, TheSameFilesMakeTheSameTransmission) {
  const std::string a = File("a.txt", 10), b = File("b.txt", 20);
  const std::uint32_t id = Build({a, b})->id;
  EXPECT_EQ(Build({"--loss", "0.5", a, b})->id, id);  // what is dropped does not matter
  EXPECT_NE(Build({b, a})->id, id);
  // Same name, size and content, one second later: the time alone must change the id.
  File("b.txt", 20, 1700000001);
  EXPECT_NE(Build({a, b})->id, id);
  // With the top bit clear the id is positive when read as a signed 32-bit number.
  EXPECT_EQ(id & 0x80000000u, 0u);
}

TEST_F(Building, FilesThatCannotBeSent) {
  const std::string a = File("a.txt", 10);
  // A different path with the same base name. Only the base name is sent, so the two would collide
  // at the station.
  test::WriteText(dir_ / "sub/a.txt", "other");
  const struct {
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {{dir_ / "missing"}, dir_ / "missing: No such file or directory"},
      {{dir_.path()}, dir_.path() + ": not a file"},
      {{a, dir_ / "sub/a.txt"}, dir_ / "sub/a.txt: another file is sent under the name a.txt"},
      {{File("back\\slash", 1)}, dir_ / "back\\slash: its name holds a backslash, which the station reads as a folder"},
  };
  // These command lines all parse; the refusals come from looking at the files themselves.
  for (const auto& c : cases) {
    EXPECT_FALSE(Build(c.files)) << c.error;
    EXPECT_EQ(error_, c.error);
  }
}

}  // namespace
