/*
 * Checks how registry settings and control flags become the tagged list of acknowledgement
 * parameters. Each test stores values under the default return-link key, then compares the list's
 * entries, order included, as text; the last one also feeds the list to ReadAckParameters, so that
 * writer and reader are held to the same layout.
 */
#include "hsreceiver/ack_parameters.h"

#include "hsreceiver/hs_packet.h"
#include "platform/registry.h"
#include "receiver/steps/ack_report.h"
#include "platform/little_endian.h"
#include "receiver/core/tagged_list.h"
#include "test_support/station_test.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace tovra;

namespace {

class HighSpeedAckParameters : public tovra::test::StationTest {
 protected:
  void Set(const char* name, const std::string& text) {
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, hs::kDefaultReturnLinkKey), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(name, text), ERROR_SUCCESS);
  }
  void SetDword(const char* name, std::uint32_t value) {
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, hs::kDefaultReturnLinkKey), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
  }
  // The entries of the list as "id:hex" in their order.
  static std::vector<std::string> Entries(std::uint16_t flags) {
    // An empty list means no parameters and is answered before ReadTaggedList, which is expected
    // to succeed on anything else.
    const std::vector<std::uint8_t> list = hs::AcknowledgementParameters(flags);
    std::vector<TaggedEntry> entries;
    if (list.empty()) return {};
    EXPECT_TRUE(ReadTaggedList(list.data(), list.size(), entries));
    std::vector<std::string> out;
    for (const TaggedEntry& e : entries) {
      std::string hex = std::to_string(e.id) + ":";
      for (std::uint8_t b : e.data) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
      }
      out.push_back(hex);
    }
    return out;
  }
};

// The session text does not parse as a class id, and the expected list has neither 4000 nor 4003,
// even though Server is set. Entry 4002 holds little-endian 1, 60 and 180, the timing used when
// Delay and Interval are absent.
TEST_F(HighSpeedAckParameters, WhenIncompleteWithDefaultTiming) {
  Set("SessionID", "not a class id");
  Set("Server", "ack.example");
  EXPECT_EQ(Entries(hs::kFlagAckIncomplete),
            (std::vector<std::string>{"4001:02000000", "4002:010000003c000000b4000000"}));
}

// A valid session alone produces nothing: the flags passed here include neither acknowledgement
// flag.
TEST_F(HighSpeedAckParameters, NoFlagNoList) {
  Set("SessionID", "{5ec4b7a0-c78d-11d2-978d-4e21b7c05d93}");
  EXPECT_EQ(Entries(hs::kFlagExtraBlock | hs::kFlagFecNamingLow), std::vector<std::string>{});
}

// The interval of 0 must come through as a stored 0, not as the default 180. Both flags together
// give 3 in entry 4001. Entry 4003 is a 3 followed by "ab", NUL, "c" and two NULs, and the
// session's first three fields are little-endian while its last eight bytes keep their order.
TEST_F(HighSpeedAckParameters, EverySettingInItsOrder) {
  Set("SessionID", "{00000001-0002-0003-0405-060708090a0b}");
  Set("Server", "ab");
  Set("Options", "c");
  SetDword("Delay", 5);
  SetDword("Interval", 0);
  EXPECT_EQ(Entries(hs::kFlagAckAlways | hs::kFlagAckIncomplete),
            (std::vector<std::string>{"4001:03000000", "4002:010000000500000000000000",
                                      "4000:01000000020003000405060708090a0b", "4003:03000000616200630000"}));
  // The acknowledgement step reads them as they were meant.
  const std::vector<std::uint8_t> list = hs::AcknowledgementParameters(hs::kFlagAckAlways | hs::kFlagAckIncomplete);
  AckParameters read;
  ASSERT_TRUE(ReadAckParameters(list.data(), list.size(), read));
  EXPECT_EQ(read.when, 3u);
  ASSERT_TRUE(read.timing);
  EXPECT_EQ(read.timing->delay, 5u);
  EXPECT_EQ(read.timing->spread, 0u);
  ASSERT_TRUE(read.destination);
  EXPECT_EQ(read.destination->server, "ab");
  EXPECT_EQ(read.destination->options, "c");
  EXPECT_EQ(read.session, (zqID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}));
}

}  // namespace
