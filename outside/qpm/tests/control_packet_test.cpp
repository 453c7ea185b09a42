/*
 * Builds packets in two ways, from a control message and raw, and reads them back through the
 * interfaces that QueryInterface hands out. A control message yields its record and its
 * announcement properties from one shared object; a raw packet yields all its bytes and no
 * announcement. Both tests follow the reference count down to zero, since creation itself adds no
 * reference.
 */
#include "outside/qpm/control_packet.h"

#include "component/transmission_info.h"

#include <gtest/gtest.h>
#include <string>

using namespace tovra;
using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ControlPacket, ServesTheRecordAndTheAnnouncementWhileReferenced) {
  const int before = ModuleLiveObjects();
  ControlPacket* p = ControlPacket::Create(ControlMessageBytes({{TI_SiteId, {9, 0, 0, 0}}, {TI_AnnouncementGuid, Bytes(16, 7)}}, B("the record")));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ModuleLiveObjects(), before + 1);  // the module stays while a receiver holds one
  void* out = nullptr;
  ASSERT_EQ(p->Object()->QueryInterface(IControlPacket::IID, &out), REP_OK);
  auto* control = static_cast<IControlPacket*>(out);
  EXPECT_EQ(std::string(static_cast<const char*>(control->GetData()), control->GetSize()), "the record");
  ASSERT_EQ(control->QueryInterface(IAnnouncementData::IID, &out), REP_OK);
  auto* announcement = static_cast<IAnnouncementData*>(out);

  const struct {
    const char* what;
    std::uint32_t id;
    std::int32_t room;
    int result;
    // GetProperty takes the room in length and writes the property's size back: 16 bytes offered a
    // room of 12 give -1 and 16. A property not sent leaves the 12 as it was.
    std::int32_t length;
  } cases[] = {
      {"a property that fits", TI_SiteId, 4, 0, 4},
      {"more room than needed", TI_SiteId, 8, 0, 4},
      {"too little room", TI_AnnouncementGuid, 12, -1, 16},
      {"a property not sent", TI_AnnouncementKey, 12, -1, 12},
      {"a negative room", TI_SiteId, -1, -1, 4},
  };
  for (const auto& c : cases) {
    std::uint8_t buffer[32] = {};
    std::int32_t length = c.room;
    EXPECT_EQ(announcement->GetProperty(c.id, buffer, &length), c.result) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }
  std::uint32_t site = 0;
  std::int32_t length = 4;
  ASSERT_EQ(announcement->GetProperty(TI_SiteId, &site, &length), 0);
  EXPECT_EQ(site, 9u);
  EXPECT_EQ(announcement->GetProperty(TI_SiteId, nullptr, nullptr), -1);

  EXPECT_EQ(control->QueryInterface(ITransmissionInfo::IID, &out), REP_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The two queried interfaces hold the only references: 2 falls to 1, then to 0, and the object
  // goes. p must not be used after that.
  EXPECT_EQ(announcement->Release(), 1);
  EXPECT_EQ(control->Release(), 0);
  EXPECT_EQ(ModuleLiveObjects(), before);

  EXPECT_EQ(ControlPacket::Create(B("ab")), nullptr);  // not a control message
}

}  // namespace

namespace {

TEST(ControlPacket, ARawPacketIsServedWholeWithoutAnnouncement) {
  const Bytes packet = B("sixteen bytes of header, then the payload");
  ControlPacket* p = ControlPacket::CreateRaw(packet);
  ASSERT_NE(p, nullptr);
  // The test's own reference: 1 here, 2 after the query, 1 once control is released, then 0.
  p->AddRef();
  void* out = nullptr;
  ASSERT_EQ(p->Object()->QueryInterface(IControlPacket::IID, &out), REP_OK);
  auto* control = static_cast<IControlPacket*>(out);
  EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>(control->GetData()),
                  static_cast<const std::uint8_t*>(control->GetData()) + control->GetSize()),
            packet);
  // Not null beforehand, so the null found below must come from the failed query.
  out = &out;
  EXPECT_EQ(control->QueryInterface(IAnnouncementData::IID, &out), REP_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  control->Release();
  EXPECT_EQ(p->Release(), 0);
}

}  // namespace
