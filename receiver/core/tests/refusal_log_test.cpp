#include "receiver/core/refusal_log.h"

#include "component/repository.h"
#include "component/tests/diagnostic_lines.h"

#include <gtest/gtest.h>

namespace {

tovra::test::DiagnosticLines gLines;
int MakeLines(tovra::ISupport*, const tovra::zqID&, const tovra::zqID& iid, void** out) {
  return gLines.QueryInterface(iid, out);
}

// A sender refused again and again, under one transmission id or a new one
// each time, writes a bounded number of lines; one reception repeats no line.
TEST(RefusalLog, RepeatedRefusalsOfManyReceptionsWriteABoundedNumberOfLines) {
  tovra::Repository::RegisterFactoryDirect(tovra::CLSID_DiagnosticLog, "test", &MakeLines, true, true);
  gLines.lines.clear();
  {
    tovra::RefusalLog log;
    for (unsigned i = 0; i < 3000; ++i) log.Line("Receiver <%u> Test refusal: once a reception", 5u);
  }
  EXPECT_EQ(gLines.lines.size(), 1u) << ::testing::PrintToString(gLines.lines);
  gLines.lines.clear();
  for (unsigned i = 0; i < 3000; ++i) {
    tovra::RefusalLog log;  // one a reception
    log.Line("Receiver <%u> Test refusal: the same transmission again", 5u);
  }
  EXPECT_LE(gLines.lines.size(), tovra::RefusalLog::kLinesPerCause);
  gLines.lines.clear();
  for (unsigned id = 0; id < 3000; ++id) {
    tovra::RefusalLog log;
    tovra::RefusalLog::To(&log, "Receiver <%u> Test refusal: a new transmission each time", id);
  }
  EXPECT_LE(gLines.lines.size(), tovra::RefusalLog::kLinesPerCause);
  // Another cause is not held back by them.
  tovra::RefusalLog log;
  log.Line("Receiver <%u> Test refusal: another cause", 5u);
  ASSERT_FALSE(gLines.lines.empty());
  EXPECT_EQ(gLines.lines.back(), "Receiver <5> Test refusal: another cause");
}

}  // namespace
