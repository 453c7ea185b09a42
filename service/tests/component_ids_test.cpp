/*
 * Pins what separately built modules share with the service: the text forms of the class and
 * interface ids, the answers of QueryInterface, and the position of operations in the interface
 * tables. The Logger and StatisticsManager under test live on the test's stack, so the reference
 * counting checks also show that Release does not destroy them. A failure here means that a module
 * built against the former ids or table order would no longer fit.
 */
#include <gtest/gtest.h>
#include <string>

#include "component/logger.h"
#include "component/statistics.h"
#include "platform/tests/shm_names.h"
#include "service/logger.h"
#include "service/statistics_manager.h"
#include "service/tests/service_home.h"

namespace {

using namespace tovra;

std::string Text(const zqID& id) {
  char buffer[kzqIDTextSize];
  // The returned size equals the whole buffer, so the buffer is exactly large enough and the text
  // is terminated.
  EXPECT_EQ(zqIDToTextBuffer(id, buffer, sizeof buffer), kzqIDTextSize);
  return buffer;
}

TEST(ServiceComponentIds, TextForms) {
  EXPECT_EQ(Text(CLSID_Logger), "{75e91190-c78d-11d2-978d-4e21b7c05d93}");
  EXPECT_EQ(Text(ILogger::IID), "{aaf514e0-c78d-11d2-978d-4e21b7c05d93}");
  EXPECT_EQ(Text(CLSID_StatisticsManager), "{7a0f14e0-c78d-11d2-978d-4e21b7c05d93}");
  EXPECT_EQ(Text(IStatistics::IID), "{b46c9c40-c78d-11d2-978d-4e21b7c05d93}");
}

class NullSink final : public SyslogSink {
 public:
  void Write(int, std::string_view) override { ++records; }
  int records = 0;
};

class ServiceComponents : public tovra::test::ServiceHome {};

TEST_F(ServiceComponents, SingletonsAnswerTheirInterfaceAndCountNothing) {
  NullSink sink;
  Logger logger(sink);
  StatisticsManager statistics(test::UniqueShmName("TovraStatTest"));
  struct Case {
    const char* name;
    ISupport* object;
    zqID iid;
    int result;
    void* out;
  } cases[] = {
      {"logger as ISupport", &logger, ISupport::IID, REP_OK, static_cast<ILogger*>(&logger)},
      {"logger as ILogger", &logger, ILogger::IID, REP_OK, static_cast<ILogger*>(&logger)},
      {"logger as IStatistics", &logger, IStatistics::IID, REP_E_NOINTERFACE, nullptr},
      {"statistics as ISupport", &statistics, ISupport::IID, REP_OK, static_cast<IStatistics*>(&statistics)},
      {"statistics as IStatistics", &statistics, IStatistics::IID, REP_OK, static_cast<IStatistics*>(&statistics)},
      {"statistics as ILogger", &statistics, ILogger::IID, REP_E_NOINTERFACE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as its own address, which is neither null nor an interface pointer, so the comparison
    // proves that a refused query writes null.
    void* out = &out;
    EXPECT_EQ(c.object->QueryInterface(c.iid, &out), c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(c.object->QueryInterface(c.iid, nullptr), REP_E_POINTER);
    // Stays 1 even after a successful QueryInterface, and Release stays 0: the answers are fixed,
    // not counted.
    EXPECT_EQ(c.object->AddRef(), 1);
    EXPECT_EQ(c.object->Release(), 0);
  }
}

// Modules built apart call through the interface table by position (the
// Itanium C++ ABI lays it out in declaration order, from the three ISupport
// operations on).
template <class Fn, class Interface>
Fn SlotOf(Interface* object, int slot) {
  // The object begins with the pointer to its table. ISupport fills slots 0 to 2, so an
  // interface's own first operation is slot 3; the object itself is passed explicitly as first
  // argument.
  return (*reinterpret_cast<Fn**>(object))[slot];
}

TEST_F(ServiceComponents, OperationsSitInTheirSlots) {
  NullSink sink;
  Logger logger(sink);
  ILogger* log = &logger;
  using LogFn = int (*)(ILogger*, int, int, std::uint32_t, int, const char*);
  EXPECT_EQ(SlotOf<LogFn>(log, 3)(log, EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, "through slot 3"), 1);
  EXPECT_EQ(sink.records, 1);

  StatisticsManager manager(test::UniqueShmName("TovraStatTest"));
  ASSERT_EQ(manager.Initialize(), 0);
  IStatistics* stats = &manager;
  using AllocFn = int (*)(IStatistics*, std::uint32_t, int, void**);
  using FreeFn = int (*)(IStatistics*, void*);
  void* block = nullptr;
  ASSERT_EQ(SlotOf<AllocFn>(stats, 3)(stats, kScriptEngineStatTag, 16, &block), 0);
  EXPECT_EQ(SlotOf<FreeFn>(stats, 4)(stats, block), 0);
  // A block already given back is refused with -1.
  EXPECT_EQ(SlotOf<FreeFn>(stats, 4)(stats, block), -1);
}

}  // namespace
