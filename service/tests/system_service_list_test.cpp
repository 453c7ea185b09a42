/*
 * Lists fake services in the registry, registers a factory for them with the Repository, and
 * checks that SystemServiceList starts them by their order value and stops them in that same
 * order. The fakes append to one shared vector, which is cleared between phases, so the sequence
 * across services can be compared as a whole. The log lines are checked beside it, since they
 * alone show an entry that could not be created.
 */
#include "service/system_service_list.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "component/repository.h"
#include "platform/registry.h"
#include "service/tests/script_host_fixture.h"
#include "service/tests/service_home.h"

namespace tovra {
namespace {

std::vector<std::string> calls;  // "start X", "stop X", "release X"

class FakeService final : public IServiceControl {
 public:
  FakeService(std::string name, int start_result) : name_(std::move(name)), start_result_(start_result) {}
  int QueryInterface(const zqID&, void**) override { return REP_E_NOINTERFACE; }
  int AddRef() override { return 1; }
  // Only records the call: the test owns the fakes, so a release must not delete them.
  int Release() override {
    calls.push_back("release " + name_);
    return 0;
  }
  int Start() override {
    calls.push_back("start " + name_);
    return start_result_;
  }
  int Stop() override {
    calls.push_back("stop " + name_);
    return 0;
  }
  int Update() override { return 0; }

 private:
  std::string name_;
  int start_result_;
};

// Only data1 varies with n, which is why the map of fakes can use it alone as its key.
zqID ServiceClass(int n) { return {0x5E000000u + static_cast<std::uint32_t>(n), 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}}; }

std::map<std::uint32_t, FakeService*>& Fakes() {
  static std::map<std::uint32_t, FakeService*> fakes;
  return fakes;
}

// A plain function carries no state of its own, so the fake is looked up in the shared map by
// class. The outer object and the interface asked for are ignored.
int MakeFake(ISupport*, const zqID& clsid, const zqID&, void** out) {
  const auto it = Fakes().find(clsid.data1);
  if (it == Fakes().end()) return REP_E_NOCLASS;
  *out = it->second;
  return REP_OK;
}

class SystemServiceListTest : public test::ServiceHome {};

TEST_F(SystemServiceListTest, StartedInOrderStoppedInTheSameOrder) {
  struct Entry {
    const char* name;
    int order;  // -1: no order value
    const char* cid;
    bool registered;
    int start_result;
  };
  // Enumerated A..F; ascending order, equal orders later-enumerated first,
  // no order last.
  const Entry entries[] = {
      {"A", -1, nullptr, true, 0},
      {"B", 1, nullptr, true, 0},
      {"C", 1, nullptr, true, 0},
      {"D", 0, "{5E000004-0001-0002-0102}", true, 0},  // too few fields: dropped silently
      {"E", 0, nullptr, false, 0},                     // not registered: logged, left out
      {"F", 5, nullptr, true, 1},                      // its Start fails: logged, kept
  };
  Repository::Initialize();
  std::vector<std::unique_ptr<FakeService>> owned;
  int n = 0;
  for (const Entry& e : entries) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, std::string(kSystemServicesKey) + "\\" + e.name), ERROR_SUCCESS);
    if (e.order >= 0) key.SetDword("order", static_cast<DWORD>(e.order));
    char* text = zqIDToText(ServiceClass(n));
    key.SetString("CID", e.cid ? e.cid : text);
    std::free(text);
    // D gets a fake and a factory as well, so its absence from the calls is due to its short CID
    // text alone.
    if (e.registered) {
      owned.push_back(std::make_unique<FakeService>(e.name, e.start_result));
      Fakes()[ServiceClass(n).data1] = owned.back().get();
      Repository::RegisterFactoryDirect(ServiceClass(n), "test", &MakeFake, true, true);
    }
    ++n;
  }
  test::RecordingLogger logger;
  calls.clear();
  {
    SystemServiceList list(logger);
    list.StartAll();
    // D and E would come first with order 0 but drop out. B and C share order 1, so the later C
    // leads; F follows with 5, and A, without an order, is last.
    EXPECT_EQ(calls, (std::vector<std::string>{"start C", "start B", "start F", "start A"}));
    std::vector<std::string> lines;
    for (const test::LogEntry& e : logger.Entries()) lines.push_back(std::to_string(e.level) + " " + e.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"10 Failed to create System Service: E", "100 Started System Service: C",
                                               "100 Started System Service: B", "10 Failed to start System Service: F",
                                               "100 Started System Service: A"}));
    calls.clear();
    list.StopAll();
    // F is stopped and released although its Start returned 1. Each service is released right
    // after its own stop, before the next one is stopped.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop C", "release C", "stop B", "release B", "stop F", "release F",
                                               "stop A", "release A"}));
    // Emptied before the list goes out of scope, so that a second round of stops from its
    // destructor would be noticed.
    calls.clear();
  }
  EXPECT_TRUE(calls.empty());  // stopped once only
  for (int i = 0; i < n; ++i) Repository::UnregisterFactory(ServiceClass(i), "test");
  Repository::Uninitialize();
  // The map holds plain pointers to fakes that are destroyed when this test returns.
  Fakes().clear();
}

}  // namespace
}  // namespace tovra
