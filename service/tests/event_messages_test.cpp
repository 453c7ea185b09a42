/*
 * Checks that the event ids listed here can be turned into readable log text. EventMessage looks
 * up an id's template and FormatEventMessage puts the caller's text into it, or builds a numbered
 * line when the id has no template. A new event id belongs in the table below, or its missing
 * template goes unnoticed here.
 */
#include <gtest/gtest.h>
#include <string>

#include "component/logger.h"
#include "service/event_messages.h"

namespace {

using namespace tovra;

struct MessageCase {
  const char* name;
  std::uint32_t id;
  // False for messages with fixed wording, which must come out the same with or without a text.
  bool carries_text;
};

// Every event id that some part of the station logs with.
const MessageCase kEveryId[] = {
    {"information", EVMSG_INFORMATION, true},
    {"error", EVMSG_ERROR, true},
    {"service started", EVMSG_SERVICE_STARTED, false},
    {"scheduler without database", EVMSG_SCHEDULER_NO_MEMORY, false},
    {"script engine error", EVMSG_SCRIPT_ENGINE_ERROR, true},
    {"script EventLog", EVMSG_SCRIPT_EVENTLOG, true},
    {"script EventLogError", EVMSG_SCRIPT_EVENTLOGERROR, true},
    {"script LogNormal", EVMSG_SCRIPT_LOGNORMAL, true},
    {"script LogError", EVMSG_SCRIPT_LOGERROR, true},
    {"service stopped", EVMSG_SERVICE_STOPPED, false},
    {"upgrade error", EVMSG_UPGRADE_ERROR, true},
    {"upgrade information", EVMSG_UPGRADE_INFORMATION, true},
};

TEST(EventMessages, EveryIdHasAMessageThatCarriesItsTextWhereItShould) {
  for (const MessageCase& c : kEveryId) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(EventMessage(c.id), nullptr);
    const std::string with_text = FormatEventMessage(c.id, "Failed to create QPM.");
    const std::string without = FormatEventMessage(c.id, nullptr);
    // A leftover placeholder would show up in the log, so it must be gone for both kinds of
    // message.
    EXPECT_EQ(with_text.find("%1"), std::string::npos);
    if (c.carries_text) {
      EXPECT_NE(with_text.find("Failed to create QPM."), std::string::npos);
    } else {
      EXPECT_FALSE(without.empty());
      EXPECT_EQ(with_text, without);
    }
  }
}

TEST(EventMessages, TheTextGoesInAsItStands) {
  EXPECT_EQ(FormatEventMessage(EVMSG_ERROR, "Transmission <12>: Post Processing Failed"),
            "Transmission <12>: Post Processing Failed");
  // A "%1" or "%s" of the text is not expanded again.
  EXPECT_EQ(FormatEventMessage(EVMSG_SCRIPT_EVENTLOG, "100% of %1 and %s"), "100% of %1 and %s");
  // The formatter keeps the line end; trimming it is left to the caller.
  EXPECT_EQ(FormatEventMessage(EVMSG_SCRIPT_LOGERROR, "ends\r\n"), "ends\r\n");
}

TEST(EventMessages, AnIdOutsideTheTableStillShowsItsNumberAndText) {
  EXPECT_EQ(EventMessage(0x60001234), nullptr);
  EXPECT_EQ(FormatEventMessage(0x60001234, "some text"), "Event 0x60001234: some text");
  // Without a text the colon is left out as well. The number is written with upper-case hex
  // digits.
  EXPECT_EQ(FormatEventMessage(0xE000ABCD, nullptr), "Event 0xE000ABCD");
}

}  // namespace
