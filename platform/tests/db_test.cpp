#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/data_sources.h"
#include "platform/db.h"
#include "platform/home.h"
#include "test_support/station_test.h"
#include "test_support/temp_dir.h"

namespace {

using namespace tovra;

// A SQLite file of the test's own, opened by connection string.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open("Driver=" TOVRA_SQLITE_ODBC_DRIVER ";Database=" + dir_ / "test.db")) << db_.ErrorText();
    ASSERT_TRUE(db_.Execute("CREATE TABLE t (id INTEGER, name TEXT, at TIMESTAMP)")) << db_.ErrorText();
  }

  // The number of rows of t.
  std::int64_t Rows() {
    DbStatement st = db_.Prepare("SELECT COUNT(*) FROM t");
    std::int64_t n = -1;
    EXPECT_TRUE(st.Execute() && st.Fetch() == DbFetch::Row && st.GetInt(1, n)) << st.ErrorText();
    return n;
  }

  test::TempDir dir_;
  DbConnection db_;
};

TEST_F(DbTest, BoundValuesComeBackAsTheyWent) {
  struct Case {
    const char* name;
    std::int64_t id;
    std::string text;
    std::time_t at;
  } cases[] = {
      {"quotes and a statement inside the text", 1, "a'; DROP TABLE t; --", 1700000000},
      {"the empty text and no time", 2, "", 0},
      {"a long text read in pieces", -3, std::string(10000, 'z') + "end", 946684800},
      {"64-bit numbers", 0x7FFFFFFFFFFFFFFF, "\xc3\xa9t\xc3\xa9", 1},
  };
  DbStatement insert = db_.Prepare("INSERT INTO t (id, name, at) VALUES (?, ?, ?)");
  DbStatement select = db_.Prepare("SELECT id, name, at FROM t WHERE id = ?");
  ASSERT_TRUE(insert.ok() && select.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insert.BindInt(1, c.id);
    insert.BindText(2, c.text);
    insert.BindTime(3, c.at);
    ASSERT_TRUE(insert.Execute()) << insert.ErrorText();
    EXPECT_EQ(insert.RowCount(), 1);
    select.BindInt(1, c.id);
    ASSERT_TRUE(select.Execute()) << select.ErrorText();
    ASSERT_EQ(select.Fetch(), DbFetch::Row);
    std::int64_t id = 0;
    std::string text;
    std::time_t at = -1;
    EXPECT_TRUE(select.GetInt(1, id));
    EXPECT_TRUE(select.GetText(2, text, 20000));
    EXPECT_TRUE(select.GetTime(3, at));
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(select.Fetch(), DbFetch::End);
  }
  EXPECT_EQ(Rows(), 4);
}

// Times are kept as local date-times. Reading one right after one of the
// other daylight-saving period must still give each its own offset.
TEST_F(DbTest, TimesOnBothSidesOfADaylightSavingChangeComeBack) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  const std::time_t times[] = {
      1700000000,  // November: standard time
      1690000000,  // July: daylight-saving time
      1699174800,  // 2023-11-05 09:00 UTC: just after the change back
      1678604400,  // 2023-03-12 07:00 UTC: the first hour of daylight-saving time
      1699160400,  // 2023-11-05 05:00 UTC: 01:00 local, the hour that comes twice, first time
      1,
  };
  DbStatement insert = db_.Prepare("INSERT INTO t (id, at) VALUES (?, ?)");
  for (std::size_t i = 0; i < std::size(times); ++i) {
    insert.BindInt(1, static_cast<std::int64_t>(i));
    insert.BindTime(2, times[i]);
    ASSERT_TRUE(insert.Execute()) << insert.ErrorText();
  }
  DbStatement select = db_.Prepare("SELECT id, at FROM t ORDER BY id");
  ASSERT_TRUE(select.Execute()) << select.ErrorText();
  for (std::time_t expected : times) {
    ASSERT_EQ(select.Fetch(), DbFetch::Row);
    std::time_t at = -1;
    EXPECT_TRUE(select.GetTime(2, at));
    // The hour that comes twice names two moments; either is a right reading.
    if (expected == 1699160400)
      EXPECT_TRUE(at == expected || at == expected + 3600) << at;
    else
      EXPECT_EQ(at, expected);
  }
  if (before) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(DbTest, TextPastItsBoundFailsInsteadOfBeingCut) {
  DbStatement insert = db_.Prepare("INSERT INTO t (id, name) VALUES (1, ?)");
  insert.BindText(1, std::string(5000, 'q'));
  ASSERT_TRUE(insert.Execute());
  DbStatement select = db_.Prepare("SELECT name FROM t");
  ASSERT_TRUE(select.Execute() && select.Fetch() == DbFetch::Row);
  std::string text = "old";
  EXPECT_FALSE(select.GetText(1, text, 4999));
  EXPECT_EQ(text, "");
  EXPECT_NE(select.ErrorText().find("4999"), std::string::npos);
}

TEST_F(DbTest, RollbackUndoesAndCommitKeeps) {
  ASSERT_TRUE(db_.Begin());
  ASSERT_TRUE(db_.Execute("INSERT INTO t (id) VALUES (1)"));
  ASSERT_TRUE(db_.Rollback());
  EXPECT_EQ(Rows(), 0);
  ASSERT_TRUE(db_.Begin());
  ASSERT_TRUE(db_.Execute("INSERT INTO t (id) VALUES (2)"));
  ASSERT_TRUE(db_.Commit());
  // Back to one commit a statement.
  ASSERT_TRUE(db_.Execute("INSERT INTO t (id) VALUES (3)"));
  EXPECT_EQ(Rows(), 2);
}

TEST_F(DbTest, FailuresCarryTheDriversText) {
  DbStatement missing = db_.Prepare("SELECT x FROM no_such_table");
  EXPECT_FALSE(missing.ok() && missing.Execute());
  EXPECT_NE(missing.ErrorText().find("no_such_table"), std::string::npos) << missing.ErrorText();
  EXPECT_FALSE(missing.Execute());
  EXPECT_EQ(missing.Fetch(), DbFetch::Error);

  DbConnection other;
  EXPECT_FALSE(other.Open("NoSuchDataSourceAnywhere"));
  EXPECT_FALSE(other.IsOpen());
  EXPECT_NE(other.ErrorText().find("["), std::string::npos) << other.ErrorText();  // an ODBC state
  EXPECT_FALSE(other.Prepare("SELECT 1").ok());
}

TEST(DataSources, MissingDefaultsAreAddedAndOthersLeftAlone) {
  struct Case {
    const char* name;
    const char* existing;
    bool receive, schedule;
  } cases[] = {
      {"empty file", "", true, true},
      {"receive named in another case", "[tovrareceive]\nDriver=psqlodbca.so\n", false, true},
      {"both named", " [TovraSchedule]\n[TovraReceive]\n", false, false},
      {"a name only inside a value", "[Other]\nDescription=[TovraReceive]x\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string added = MissingDefaultSources(c.existing, "/db");
    EXPECT_EQ(added.find("[TovraReceive]\nDriver=") != std::string::npos, c.receive);
    EXPECT_EQ(added.find("Database=/db/TovraReceive.db\n") != std::string::npos, c.receive);
    EXPECT_EQ(added.find("[TovraSchedule]\nDriver=") != std::string::npos, c.schedule);
    EXPECT_EQ(added.find("Database=/db/TovraSchedule.db\n") != std::string::npos, c.schedule);
  }
}

class StationSources : public test::StationTest {};

TEST_F(StationSources, TheStationsOwnFileServesItsDataSources) {
  unsetenv("ODBCINI");
  unsetenv("ODBCSYSINI");
  ASSERT_TRUE(PrepareStationDataSources());
  EXPECT_EQ(std::string(std::getenv("ODBCINI")), StationOdbcIniPath());
  DbConnection db;
  ASSERT_TRUE(db.Open(kReceiveDataSource)) << db.ErrorText();
  EXPECT_EQ(db.DbmsName(), "SQLite");
  ASSERT_TRUE(db.Execute("CREATE TABLE probe (x INTEGER)")) << db.ErrorText();
  EXPECT_TRUE(std::filesystem::exists(HomeSubdir("db") + "/TovraReceive.db"));
}

}  // namespace
