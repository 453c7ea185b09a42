/*
 * Gives the tests a receive database and a sample log. A global test environment writes an
 * odbc.ini and points the ODBC variables at it before the first test runs, so the components and
 * the tests' own SQL connection open the same data source. What goes wrong there is kept as text,
 * and the fixture's SetUp turns it into a skip or a failure of each test. The database lasts for
 * the whole program, so the fixture empties its tables before each test.
 */
#include "receive_db/tests/receive_backend.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "component/announcement_store.h"
#include "component/reception_log.h"
#include "receive_db/receive_database.h"
#include "platform/data_sources.h"
#include "test_support/run_program.h"
#include "test_support/temp_dir.h"
#ifdef TOVRA_TEST_POSTGRES
#include "receive_db/tests/postgres_cluster.h"
#endif

namespace tovra::test {
namespace {

class ReceiveBackend final : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string odbc = folder_ / "odbc";
    std::filesystem::create_directories(odbc);
    std::filesystem::create_directories(folder_ / "db");
    std::string ini;
#ifdef TOVRA_TEST_POSTGRES
    const std::string bin = PostgresCluster::FindBinaries();
    // A missing server only skips the tests, while a missing driver or a cluster that does not
    // start fails them.
    if (bin.empty()) {
      skip_reason_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): the PostgreSQL run is skipped";
      return;
    }
    if (std::string(TOVRA_POSTGRES_ODBC_DRIVER).empty()) {
      failure_ = "the PostgreSQL ODBC driver is not installed (odbc-postgresql)";
      return;
    }
    cluster_ = std::make_unique<PostgresCluster>();
    if (!cluster_->Start(bin)) {
      failure_ = "the PostgreSQL cluster cannot be started: " + cluster_->Error();
      return;
    }
    // The server has no TCP port, so Servername is the socket folder: a host that starts with a
    // slash is taken as a socket directory.
    ini = std::string("[") + kReceiveDataSource + "]\nDriver=" TOVRA_POSTGRES_ODBC_DRIVER "\nServername=" +
          cluster_->SocketDir() + "\nPort=" + std::to_string(cluster_->Port()) + "\nDatabase=" + cluster_->Database() +
          "\nUsername=" + cluster_->User() + "\n";
#else
    ini = MissingDefaultSources("", folder_ / "db");
    // A throw-away file needs no flush to the disk after every statement.
    const std::string no_sync = "\nSyncPragma=OFF";
    // The insert pushes the match back by the length of no_sync, and one more steps past its
    // newline, so the same Timeout is not found again. With 15 characters inserted at 40, the
    // match moves to 55 and the search goes on at 56.
    for (std::size_t at = 0; (at = ini.find("\nTimeout=", at)) != std::string::npos; at += no_sync.size() + 1)
      ini.insert(at, no_sync);
#endif
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // connection reads it.
    std::ofstream(odbc + "/odbc.ini") << ini;
    setenv("ODBCSYSINI", odbc.c_str(), 1);
    setenv("ODBCINI", (odbc + "/odbc.ini").c_str(), 1);
  }

  void TearDown() override {
#ifdef TOVRA_TEST_POSTGRES
    // TestConnection's session may still be open here, since it is never closed.
    cluster_.reset();
#endif
  }

  std::string skip_reason_;
  std::string failure_;

 private:
  TempDir folder_;
#ifdef TOVRA_TEST_POSTGRES
  std::unique_ptr<PostgresCluster> cluster_;
#endif
};

// Registered while statics are initialised, before the tests run. Google Test owns and deletes the
// object, so it must not be deleted here.
ReceiveBackend* const backend = static_cast<ReceiveBackend*>(::testing::AddGlobalTestEnvironment(new ReceiveBackend));

// One connection for the test's own statements, for the whole program.
DbConnection* TestConnection() {
  // Left allocated on purpose, so that no connection is closed during static destruction.
  static ReceiveDatabase* database = new ReceiveDatabase;
  return database->Get();
}

}  // namespace

void RunReceiveSql(const std::string& sql) {
  DbConnection* db = TestConnection();
  ASSERT_NE(db, nullptr) << "the receive database cannot be opened";
  EXPECT_TRUE(db->Execute(sql.c_str())) << sql << ": " << db->ErrorText();
}

std::int64_t ReceiveSqlInt(const std::string& sql, std::int64_t fallback) {
  DbConnection* db = TestConnection();
  if (!db) {
    ADD_FAILURE() << "the receive database cannot be opened";
    return fallback;
  }
  DbStatement st = db->Prepare(sql.c_str());
  // Stays the answer when there is no row or the statement fails; a failed statement also fails
  // the test.
  std::int64_t value = fallback;
  EXPECT_TRUE(st.Execute()) << sql << ": " << st.ErrorText();
  if (st.Fetch() == DbFetch::Row) {
    EXPECT_TRUE(st.GetInt(1, value));
  }
  return value;
}

void RecordSampleLog(IReceptionRecorder& recorder) {
  const std::uint32_t t = kSampleTime;
  // An ASSERT returns from this function only, so a caller has to look at HasFatalFailure to stop
  // as well.
  ASSERT_EQ(recorder.RecordTransmission(7, 2, "News", "/recv/news/a.txt", t, t + 10, t + 20), 0);
  ASSERT_EQ(recorder.RecordFile(7, 2, "/recv/news/a.txt", 0, t + 10, t + 15), 0);
  ASSERT_EQ(recorder.RecordFile(7, 2, "/recv/news/b.txt", 0, t + 15, t + 20), 0);
  ASSERT_EQ(recorder.RecordTransmission(8, 1, "Weather", "/recv/w.dat", t, t + 100, t + 200), 0);
  ASSERT_EQ(recorder.RecordFile(8, 1, "/recv/w.dat", 0, t + 100, t + 200), 0);
  ASSERT_EQ(recorder.RecordTransmission(9, 2, "News", "/recv/news/c.txt", t, t + 1000, t + 2000), 0);
}

void ReceiveDatabaseTest::SetUp() {
  if (!backend->skip_reason_.empty()) GTEST_SKIP() << backend->skip_reason_;
  ASSERT_TRUE(backend->failure_.empty()) << backend->failure_;
  Repository::Initialize();
  // Set at once, because TearDown runs even when a later assertion ends SetUp.
  repository_ = true;
  const std::string module = BuiltFile("ReceptionLog.so");
  ASSERT_EQ(Repository::RegisterFactory(CLSID_ReceptionLog, module.c_str(), true, true), REP_OK);
  ASSERT_EQ(Repository::RegisterFactory(CLSID_AnnouncementStore, module.c_str(), true, true), REP_OK);
  for (const char* table : {"ReceivedFiles", "Transmissions", "SelectiveReception", "Announcements"})
    RunReceiveSql(std::string("DELETE FROM ") + table);
}

void ReceiveDatabaseTest::TearDown() {
  if (repository_) Repository::Uninitialize();
}

void ReceiveRecorderTest::SetUp() {
  ReceiveDatabaseTest::SetUp();
  // A skip or a failed assertion returns from the base SetUp only, so it is checked again here.
  if (IsSkipped() || HasFatalFailure()) return;
  void* out = nullptr;
  ASSERT_EQ(Repository::CreateInstance(CLSID_ReceptionLog, nullptr, IReceptionRecorder::IID, &out), REP_OK);
  recorder_ = static_cast<IReceptionRecorder*>(out);
}

void ReceiveRecorderTest::TearDown() {
  // The recorder goes before the base TearDown uninitialises the repository it came from.
  if (recorder_) recorder_->Release();
  recorder_ = nullptr;
  ReceiveDatabaseTest::TearDown();
}

}  // namespace tovra::test
