// The one line a reception ends with, and the limit on its repeats.
#include "outside/qpm/reception_end.h"

#include "component/logger.h"
#include "component/transmission_info.h"
#include "outside/qpm/qpm_log.h"
#include "outside/qpm/wire_format.h"
#include "platform/little_endian.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A control message whose record has the fixed part, the name and its NUL.
Bytes Message(const std::string& name, std::uint64_t cycle_packets, std::uint32_t length_adjust = 0) {
  // The fixed part is 40 zero bytes, so the name starts at offset 40; for "news" the record comes
  // to 40 + 4 + 1 = 45 bytes.
  Bytes record(40);
  record.insert(record.end(), name.begin(), name.end());
  record.push_back(0);
  // Both stores use offsets within the record, so they come before the type is put in front, which
  // shifts everything by four bytes. The length therefore leaves the type out: 45 for "news", or
  // 46 when length_adjust is 1, one more than the record holds.
  StoreU32(record.data(), static_cast<std::uint32_t>(record.size()) + length_adjust);
  StoreU64(record.data() + 28, cycle_packets);
  record.insert(record.begin(), {2, 0, 0, 0});  // the record type of a file transmission
  // With no properties the message opens with four zero bytes for the block length, which puts the
  // record type at index 4 of the result.
  return ControlMessageBytes({}, record);
}

// Eight bytes of packet number, low byte first, then one byte of payload. The tallies below are
// told apart by the number alone.
Bytes Data(std::uint64_t n) {
  Bytes p(9, 'x');
  StoreU64(p.data(), n);
  return p;
}

TEST(ReceptionEnd, TheControlHeadIsReadOnlyWhenItHoldsTogether) {
  std::optional<ControlHead> head = ReadControlHead(Message("news", 1024));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->name, "news");
  EXPECT_EQ(head->cycle_packets, 1024u);
  EXPECT_EQ(ReadControlHead(Message(std::string(300, 'n'), 1))->name, std::string(200, 'n'));  // cut for the line
  EXPECT_FALSE(ReadControlHead(Message("news", 1, 1)));  // its length past the record
  Bytes no_nul = Message("news", 1);
  // The record ends the message, so its last byte is the name's NUL; overwriting it leaves the
  // name without an end inside the record.
  no_nul.back() = 'x';
  EXPECT_FALSE(ReadControlHead(no_nul));
  // 43 bytes are one short of the 4 of the record type and the 40 of the fixed part, and the type
  // is zero as well.
  EXPECT_FALSE(ReadControlHead(ControlMessageBytes({}, Bytes(43))));
  Bytes other_type = Message("news", 1);
  other_type[4] = 3;  // after the properties' length: the record type
  EXPECT_FALSE(ReadControlHead(other_type));
  // Two bytes cannot hold even the four-byte block length that opens a control message.
  EXPECT_FALSE(ReadControlHead(Bytes{1, 2}));
}

TEST(ReceptionEnd, RepeatsOfAPacketCountOnce) {
  PacketTally tally(4);
  // In a cycle of 4 the numbers 0, 1, 1, 5, 3 stand for packets 0, 1, 1, 1, 3. Three different
  // ones were taken, and packet 2 never came.
  for (std::uint64_t n : {0, 1, 1, 5, 3}) tally.Took(Data(n));  // 5 is packet 1 of the next cycle
  EXPECT_TRUE(tally.Tallied());
  EXPECT_EQ(tally.Count(), 3u);
  // A cycle of unknown length (0) and one above kMaxTallied are not tallied packet by packet. The
  // count is then of packets taken, so packet 0 given twice counts as 2.
  PacketTally unknown(0);
  PacketTally huge(PacketTally::kMaxTallied + 1);
  for (PacketTally* t : {&unknown, &huge}) {
    t->Took(Data(0));
    t->Took(Data(0));
    EXPECT_FALSE(t->Tallied());
    EXPECT_EQ(t->Count(), 2u);
  }
}

TEST(ReceptionEnd, OneLineSaysWhatBecameOfIt) {
  using Outcome = ReceptionEnd::Outcome;
  // The cases below hold pointers to these tallies, so they are declared first and outlive the
  // table. The last one is given no packet at all, hence its "0 packets taken" beside the 67108865
  // announced.
  PacketTally complete(4), incomplete(4), untallied(0), announced_only(PacketTally::kMaxTallied + 1);
  // The repeated 0 must not push the count past 4 of 4. The incomplete tally gets packet 2 alone,
  // which leaves 3 of 4 missing, and the untallied one counts 1 whatever the number 7 means.
  for (std::uint64_t n : {0, 1, 2, 3, 0}) complete.Took(Data(n));
  incomplete.Took(Data(2));
  untallied.Took(Data(7));
  const struct {
    ReceptionEnd end;
    const char* text;
    int type;
    int level;
  } cases[] = {
      {{7, 2, "news", 4, Outcome::kEnded, 0, &complete}, "transmission 7 complete: \"news\", type 2, 4 of 4 packets",
       EVENTLOG_INFORMATION_TYPE, 20},
      {{7, 2, "news", 4, Outcome::kEnded, 0, &incomplete},
       "transmission 7 incomplete, 3 packets missing: \"news\", type 2, 1 of 4 packets", EVENTLOG_WARNING_TYPE, 20},
      {{7, 2, "news", 1024, Outcome::kRefused, -15, &untallied},
       "transmission 7 refused by its receiver (-15 RCV_E_BADCONTROL): \"news\", type 2, 1024 packets announced",
       EVENTLOG_ERROR_TYPE, 10},
      {{7, 2, "a\"b\nc", 4, Outcome::kNothingToReceive, 0, nullptr},
       "transmission 7 had nothing to receive (its files are there already): \"a?b?c\", type 2",
       EVENTLOG_INFORMATION_TYPE, 20},
      {{7, 2, "news", 4, Outcome::kStopped, 0, &incomplete},
       "transmission 7 stopped with the station, kept for a retransmission: \"news\", type 2, 1 of 4 packets",
       EVENTLOG_INFORMATION_TYPE, 20},
      {{8, 5, std::nullopt, 0, Outcome::kNoReceiver, 0, nullptr},
       "transmission 8 refused: no receiver is registered for type 5 (RTTCID)", EVENTLOG_ERROR_TYPE, 10},
      {{9, 69, std::nullopt, 0, Outcome::kEnded, 0, &untallied},
       "transmission 9 ended: type 69, 1 packets taken by its receiver", EVENTLOG_INFORMATION_TYPE, 20},
      // The receiver's verdict after the chain wins over the packets counted:
      // parity rebuilt what was missing.
      {{7, 2, "news", 4, Outcome::kEnded, 0, &incomplete, RS_Repaired},
       "transmission 7 complete, repaired, 3 packets missing: \"news\", type 2, 1 of 4 packets",
       EVENTLOG_INFORMATION_TYPE, 20},
      {{7, 2, "news", 4, Outcome::kEnded, 0, &complete, RS_Incomplete},
       "transmission 7 incomplete: \"news\", type 2, 4 of 4 packets", EVENTLOG_WARNING_TYPE, 20},
      {{9, 69, std::nullopt, 0, Outcome::kEnded, 0, &untallied, RS_Complete},
       "transmission 9 complete: type 69, 1 packets taken by its receiver", EVENTLOG_INFORMATION_TYPE, 20},
      {{9, 69, std::nullopt, 0, Outcome::kEnded, 0, &untallied, RS_Incomplete},
       "transmission 9 incomplete: type 69, 1 packets taken by its receiver", EVENTLOG_WARNING_TYPE, 20},
      {{9, 2, "big", PacketTally::kMaxTallied + 1, Outcome::kEnded, 0, &announced_only},
       "transmission 9 ended: \"big\", type 2, 0 packets taken by its receiver (67108865 announced)",
       EVENTLOG_INFORMATION_TYPE, 20},
  };
  for (const auto& c : cases) {
    const ReceptionLine line = DescribeReceptionEnd(c.end);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.type, c.type) << c.text;
    // Errors are expected at level 10, warnings and information at 20.
    EXPECT_EQ(line.level, c.level) << c.text;
    // What the default LoggingLevel (30) shows.
    EXPECT_LE(line.level, 30) << c.text;
  }
}

}  // namespace
