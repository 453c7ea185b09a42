// The receive database of a test program: "TovraReceive" on SQLite (the
// station's default) or, in the programs built with TOVRA_TEST_POSTGRES, on a
// throw-away PostgreSQL cluster that the program starts once. Either way the
// data source lives in an odbc.ini of the program's own folder, so the tests
// of both programs are the same code.
//
// Tests derive their fixture from ReceiveDatabaseTest: it skips (with the
// reason) when the backend is missing, and empties the tables first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "component/reception_log.h"
#include "component/repository.h"
#include "test_support/station_test.h"

namespace tovra::test {

// Every statement the tests run on the receive database directly, to put rows
// in place or look at what the components wrote. Fails the test on an error.
void RunReceiveSql(const std::string& sql);
// The first column of the first row as an int; `fallback` when there is none.
std::int64_t ReceiveSqlInt(const std::string& sql, std::int64_t fallback = -999);

// The sample log most tests start from, times counted from kSampleTime (in
// November 2023): transmission 7 complete "News" with the files a.txt and
// b.txt, 8 incomplete "Weather" with w.dat, 9 complete "News" received later
// and without files.
inline constexpr std::uint32_t kSampleTime = 1700000000;
void RecordSampleLog(IReceptionRecorder& recorder);

// A station home per test with the repository initialised and the
// receive-log module registered.
class ReceiveDatabaseTest : public StationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  bool repository_ = false;  // not when the test was skipped
};

// The same with the receive-log module's recorder, to fill the log as the
// station does.
class ReceiveRecorderTest : public ReceiveDatabaseTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  IReceptionRecorder* recorder_ = nullptr;
};

}  // namespace tovra::test
