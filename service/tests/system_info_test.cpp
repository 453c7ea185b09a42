/*
 * Tests two things: how SystemInfo answers for the station identifiers through its two interfaces,
 * and what CreateServiceComponent returns for each kind of request. The identifiers are written to
 * the service's registry key, loaded, and then asked for with and without a key. The factory test
 * hands a set of components to ServeComponents first, since the factory serves from it, and
 * withdraws it at the end.
 */
#include "service/system_info.h"

#include <gtest/gtest.h>

#include "component/service_control.h"
#include "platform/registry.h"
#include "service/service_components.h"
#include "service/tests/service_home.h"

namespace tovra {
namespace {

struct InfoCase {
  const char* name;
  std::uint32_t first, second;
  int via_info, via_info_value;      // ISystemInfo 'RSID'
  int key0, key0_value;              // ISystemInfo2 key 0
  int key_second, key_second_value;  // ISystemInfo2 key 'EOL-'
};

// Without a key the first identifier is given, and the second only when there is no first. With a
// key nothing is substituted: "second only" answers 9 without a key but REP_E_FAIL for key 0.
const InfoCase kInfoCases[] = {
    {"neither", 0, 0, REP_E_FAIL, 0, REP_E_FAIL, 0, REP_E_FAIL, 0},
    {"first only", 7, 0, REP_OK, 7, REP_OK, 7, REP_E_FAIL, 0},
    {"second only", 0, 9, REP_OK, 9, REP_E_FAIL, 0, REP_OK, 9},
    {"both", 7, 9, REP_OK, 7, REP_OK, 7, REP_OK, 9},
    {"top bit", 0x80000001u, 0, REP_OK, static_cast<int>(0x80000001u), REP_OK, static_cast<int>(0x80000001u),
     REP_E_FAIL, 0},
};

class SystemInfoTest : public test::ServiceHome {};

TEST_F(SystemInfoTest, StationIdentifiersFromTheServiceKey) {
  for (const InfoCase& c : kInfoCases) {
    RegKey key = ServiceKey();
    // The key lasts through the whole loop, so the row before must be wiped. A 0 in the row then
    // means the value is absent, not stored as 0.
    key.DeleteValue("StationID");
    key.DeleteValue("SecondStationID");
    if (c.first) key.SetDword("StationID", c.first);
    if (c.second) key.SetDword("SecondStationID", c.second);
    SystemInfo info;
    info.Load();
    void* second = nullptr;
    ASSERT_EQ(info.QueryInterface(ISystemInfo2::IID, &second), REP_OK);
    auto* info2 = static_cast<ISystemInfo2*>(second);
    int value = 0;
    EXPECT_EQ(info.GetValue(kStationIdTag, &value), c.via_info) << c.name;
    if (c.via_info == REP_OK) {
      // 0x80000001 comes back as a negative int, so success can be told only from the return code,
      // not from the sign of the value.
      EXPECT_EQ(value, c.via_info_value) << c.name;
    }
    // Cleared so that the previous answer cannot pass for this one; in the row "both" the two
    // would be 7 alike.
    value = 0;
    EXPECT_EQ(info2->GetValue(kStationIdTag, 0, &value), c.key0) << c.name;
    if (c.key0 == REP_OK) {
      EXPECT_EQ(value, c.key0_value) << c.name;
    }
    value = 0;
    EXPECT_EQ(info2->GetValue(kStationIdTag, kSecondStationKey, &value), c.key_second) << c.name;
    if (c.key_second == REP_OK) {
      EXPECT_EQ(value, c.key_second_value) << c.name;
    }
    EXPECT_EQ(info2->GetValue(kStationIdTag, 1, &value), REP_E_FAIL) << c.name;
  }
}

TEST_F(SystemInfoTest, OtherTagsNullOutAndUnansweredSlots) {
  SystemInfo info;
  // Sets both identifiers without the registry, so the REP_E_FAIL results below come from the null
  // out pointer and not from a missing identifier.
  info.Set(5, 6);
  void* second = nullptr;
  ASSERT_EQ(info.QueryInterface(ISystemInfo2::IID, &second), REP_OK);
  auto* info2 = static_cast<ISystemInfo2*>(second);
  int value = 0;
  EXPECT_EQ(info.GetValue(0x41424344, &value), REP_E_NOTSUPPORTED);
  EXPECT_EQ(info2->GetValue(0x41424344, 0, &value), REP_E_NOTSUPPORTED);
  EXPECT_EQ(info.GetValue(kStationIdTag, nullptr), REP_E_FAIL);
  EXPECT_EQ(info2->GetValue(kStationIdTag, 0, nullptr), REP_E_FAIL);
  EXPECT_EQ(info.Reserved4(0, &value), REP_E_NOTSUPPORTED);
  EXPECT_EQ(info.Reserved5(0, 0, &value), REP_E_NOTSUPPORTED);
  EXPECT_EQ(info2->Reserved4(0, 0, &value), REP_E_NOTSUPPORTED);
  // The second table leads back to the object.
  void* back = nullptr;
  ASSERT_EQ(info2->QueryInterface(ISystemInfo::IID, &back), REP_OK);
  EXPECT_EQ(back, static_cast<ISystemInfo*>(&info));
}

// The factory the repository is given for the service's classes.
struct FactoryCase {
  const char* name;
  bool null_out;
  bool outer;
  zqID clsid, iid;
  int result;
};

TEST_F(SystemInfoTest, ServiceComponentFactory) {
  static ServiceComponents components;
  ServeComponents(&components);
  // Only lends a non-null address, both as the outer object and as the start value of out. It is
  // no real ISupport, so the factory may test the pointer but not call through it.
  int outer_object = 0;
  // An outer object is refused when ILogger is asked for but accepted with ISupport.
  const FactoryCase cases[] = {
      {"null out", true, false, CLSID_Logger, ILogger::IID, REP_E_POINTER},
      {"aggregation", false, true, CLSID_Logger, ILogger::IID, REP_E_NOAGGREGATION},
      {"aggregation as ISupport", false, true, CLSID_Logger, ISupport::IID, REP_OK},
      {"logger", false, false, CLSID_Logger, ILogger::IID, REP_OK},
      {"system info 2", false, false, CLSID_SystemInfo, ISystemInfo2::IID, REP_OK},
      {"statistics", false, false, CLSID_StatisticsManager, IStatistics::IID, REP_OK},
      {"script runner", false, false, CLSID_ScriptRunner, IScriptRunner2::IID, REP_OK},
      {"dispatcher", false, false, CLSID_ControlMessageDispatcher, IControlMessageHandler::IID, REP_OK},
      {"wrong interface", false, false, CLSID_Logger, IStatistics::IID, REP_E_NOINTERFACE},
      {"another class", false, false, CLSID_QPM, IServiceControl::IID, REP_E_NOCLASS},
  };
  for (const FactoryCase& c : cases) {
    void* out = &outer_object;
    const int r = CreateServiceComponent(c.outer ? reinterpret_cast<ISupport*>(&outer_object) : nullptr, c.clsid,
                                         c.iid, c.null_out ? nullptr : &out);
    EXPECT_EQ(r, c.result) << c.name;
    // A wrong interface or class must null the out pointer, which its non-null start value makes
    // visible. After a refused aggregation its content is left unchecked.
    if (!c.null_out && r != REP_OK && r != REP_E_NOAGGREGATION) {
      EXPECT_EQ(out, nullptr) << c.name;
    }
    if (r == REP_OK) {
      EXPECT_NE(out, nullptr) << c.name;
    }
  }
  // Withdraws the components so that they do not carry over into later tests.
  ServeComponents(nullptr);
}

}  // namespace
}  // namespace tovra
