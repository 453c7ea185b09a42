/*
 * Exercises the database layer against real SQLite files, both through the ODBC driver and through
 * the SQLite library, and expects the same behaviour from the two. The parameterised tests run
 * once for either way in, each on a fresh file with an empty table t. A further test reads one
 * file both ways and compares the results. The last ones cover the station's data source file:
 * which default entries get added, and which entries may bypass the driver.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <string>

#include "platform/data_sources.h"
#include "platform/db.h"
#include "platform/home.h"
#include "test_support/station_test.h"
#include "test_support/temp_dir.h"

namespace {

using namespace tovra;

// A SQLite file of the test's own, opened by connection string through the
// driver, or by the SQLite library itself (the parameter).
class DbTest : public ::testing::TestWithParam<bool> {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on an open
  // connection and an empty t.
  void SetUp() override {
    const std::string file = dir_ / "test.db";
    ASSERT_TRUE(GetParam() ? db_.OpenSqliteFile(file, 1000) : db_.Open("Driver=" TOVRA_SQLITE_ODBC_DRIVER ";Database=" + file))
        << db_.ErrorText();
    ASSERT_TRUE(db_.Execute("CREATE TABLE t (id INTEGER, name TEXT, at TIMESTAMP)")) << db_.ErrorText();
  }

  // The number of rows of t.
  std::int64_t Rows() {
    DbStatement st = db_.Prepare("SELECT COUNT(*) FROM t");
    // Stays -1 when the query fails, so a failure cannot pass for an empty table.
    std::int64_t n = -1;
    EXPECT_TRUE(st.Execute() && st.Fetch() == DbFetch::Row && st.GetInt(1, n)) << st.ErrorText();
    return n;
  }

  // Declared before db_ so that it is destroyed after it: the connection closes while the file's
  // folder still exists.
  test::TempDir dir_;
  DbConnection db_;
};

TEST_P(DbTest, BoundValuesComeBackAsTheyWent) {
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
  // Both statements are prepared once and run again for each case, which also tests that new
  // bindings replace the old ones and that a finished statement can be executed anew.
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
    // No case uses -1, so a GetTime that reports success without storing anything is caught, even
    // in the case whose time is 0.
    std::time_t at = -1;
    EXPECT_TRUE(select.GetInt(1, id));
    // The bound of 20000 leaves room for the longest text, 10003 bytes.
    EXPECT_TRUE(select.GetText(2, text, 20000));
    EXPECT_TRUE(select.GetTime(3, at));
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(at, c.at);
    // A second row would mean that the bound id had not narrowed the selection to the row just
    // inserted.
    EXPECT_EQ(select.Fetch(), DbFetch::End);
  }
  // Counting four rows also shows that the DROP TABLE inside the first text was stored and not
  // run.
  EXPECT_EQ(Rows(), 4);
}

// Times are kept as local date-times. Reading one right after one of the
// other daylight-saving period must still give each its own offset.
TEST_P(DbTest, TimesOnBothSidesOfADaylightSavingChangeComeBack) {
  const char* before = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv returned. From here on, before only
  // tells whether TZ was set at all.
  const std::string saved = before ? before : "";
  // The zone's rules are spelled out, so the test needs no zone database: five hours behind UTC,
  // with daylight-saving time from the second Sunday of March to the first Sunday of November. The
  // last time, 1, is therefore 19:00:01 on 31 December 1969 locally.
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
    // The index serves as id so that ORDER BY id returns the rows in the order of times, which
    // puts standard and daylight-saving times next to each other.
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
  // The zone belongs to the whole process, so later tests would inherit it. A TZ that was unset is
  // unset again, since an empty value is not the same as none.
  if (before) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_P(DbTest, TextPastItsBoundFailsInsteadOfBeingCut) {
  DbStatement insert = db_.Prepare("INSERT INTO t (id, name) VALUES (1, ?)");
  insert.BindText(1, std::string(5000, 'q'));
  ASSERT_TRUE(insert.Execute());
  DbStatement select = db_.Prepare("SELECT name FROM t");
  ASSERT_TRUE(select.Execute() && select.Fetch() == DbFetch::Row);
  // The old content lets the test see that a failed read empties the text, leaving neither the
  // earlier value nor a cut one.
  std::string text = "old";
  // One byte less than the 5000 stored, the tightest bound that must fail.
  EXPECT_FALSE(select.GetText(1, text, 4999));
  EXPECT_EQ(text, "");
  EXPECT_NE(select.ErrorText().find("4999"), std::string::npos);
}

TEST_P(DbTest, RollbackUndoesAndCommitKeeps) {
  ASSERT_TRUE(db_.Begin());
  ASSERT_TRUE(db_.Execute("INSERT INTO t (id) VALUES (1)"));
  ASSERT_TRUE(db_.Rollback());
  // The count runs on the same connection after the rollback, so it also shows that the connection
  // is still usable.
  EXPECT_EQ(Rows(), 0);
  ASSERT_TRUE(db_.Begin());
  ASSERT_TRUE(db_.Execute("INSERT INTO t (id) VALUES (2)"));
  ASSERT_TRUE(db_.Commit());
  // Back to one commit a statement.
  ASSERT_TRUE(db_.Execute("INSERT INTO t (id) VALUES (3)"));
  // Rows 2 and 3 remain; row 1 went with the rollback.
  EXPECT_EQ(Rows(), 2);
}

TEST_P(DbTest, FailuresCarryTheDriversText) {
  DbStatement missing = db_.Prepare("SELECT x FROM no_such_table");
  // A missing table may be reported while preparing or only when executing, and either is
  // accepted.
  EXPECT_FALSE(missing.ok() && missing.Execute());
  EXPECT_NE(missing.ErrorText().find("no_such_table"), std::string::npos) << missing.ErrorText();
  EXPECT_FALSE(missing.Execute());
  // After a failed Execute, Fetch must say Error and not End, or a caller would take the failure
  // for an empty result.
  EXPECT_EQ(missing.Fetch(), DbFetch::Error);

  DbConnection other;
  EXPECT_FALSE(other.Open("NoSuchDataSourceAnywhere"));
  EXPECT_FALSE(other.IsOpen());
  EXPECT_NE(other.ErrorText().find("["), std::string::npos) << other.ErrorText();  // an ODBC state
  // Preparing on a connection that never opened must yield a statement that reports the failure
  // through ok().
  EXPECT_FALSE(other.Prepare("SELECT 1").ok());
}

// The suffix puts the way in into the test's name, so a failure shows whether the driver or the
// native path broke.
INSTANTIATE_TEST_SUITE_P(DriverAndNative, DbTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Native" : "Driver"; });

// The same file read through the driver and natively: every value, stored
// in every form a writer may have left, reads the same, and a bound time
// selects the same rows.
TEST(DbNative, ReadsEveryStoredFormAsTheDriverDoes) {
  test::TempDir dir;
  const std::string file = dir / "forms.db";
  DbConnection driver, native;
  ASSERT_TRUE(driver.Open("Driver=" TOVRA_SQLITE_ODBC_DRIVER ";Database=" + file)) << driver.ErrorText();
  ASSERT_TRUE(native.OpenSqliteFile(file, 1000)) << native.ErrorText();
  ASSERT_TRUE(driver.Execute("CREATE TABLE t (id INTEGER, n INTEGER, s TEXT, at TIMESTAMP)"));
  const char* rows[] = {
      "1, NULL, NULL, NULL",
      "2, 7, 'x', '2023-11-14 22:13:20'",
      "3, '12abc', 12, '2023-11-14T22:13:21'",
      "4, 1.5, '', '2023-11-14 22:13:20.500'",
      "5, 'abc', 'y', '2023-11-14'",
      "6, 3000000000, 'z', 'garbage'",
      "7, -1, 'w', 2460263.5",
      // (A time without its seconds is left out: the driver reads past its text.)
      "8, 0, 'v', '2023-11-14 22:13:20.123456'",
  };
  // The values are spliced in as SQL literals, because binding would fix their types. SQLite then
  // stores what the column allows: '12abc' stays text in the INTEGER column n, while the number 12
  // becomes text in s.
  for (const char* values : rows)
    ASSERT_TRUE(driver.Execute((std::string("INSERT INTO t VALUES (") + values + ")").c_str())) << values;
  DbStatement insert = driver.Prepare("INSERT INTO t VALUES (9, 1, 'bound', ?)");
  insert.BindTime(1, 1700000000);
  ASSERT_TRUE(insert.Execute()) << insert.ErrorText();

  const auto read = [](DbConnection& db) {
    // Row 9 holds exactly the bound time, so it is neither later than it nor below id 9 and stays
    // out. That leaves rows 1 to 8.
    DbStatement st = db.Prepare("SELECT id, n, s, at FROM t WHERE at IS NULL OR at > ? OR id < 9 ORDER BY id");
    st.BindTime(1, 1700000000);
    std::vector<std::string> out;
    EXPECT_TRUE(st.Execute()) << st.ErrorText();
    while (st.Fetch() == DbFetch::Row) {
      std::int64_t id = 0, n = 0;
      std::string text;
      std::time_t at = -1;
      // The getters must succeed on NULL, on 'abc' read as a number and on 'garbage' read as a
      // time. What they deliver goes into the line, where the two ways in are compared.
      EXPECT_TRUE(st.GetInt(1, id) && st.GetInt(2, n) && st.GetText(3, text, 100) && st.GetTime(4, at));
      out.push_back(std::to_string(id) + " " + std::to_string(n) + " [" + text + "] " + std::to_string(at));
    }
    DbStatement after = db.Prepare("SELECT id FROM t WHERE at > ? ORDER BY id");
    after.BindTime(1, 1700000000);
    EXPECT_TRUE(after.Execute());
    std::string later = "later:";
    std::int64_t id = 0;
    while (after.Fetch() == DbFetch::Row && after.GetInt(1, id)) later.append(" ").append(std::to_string(id));
    out.push_back(later);
    return out;
  };
  const std::vector<std::string> through_driver = read(driver);
  ASSERT_EQ(through_driver.size(), 9u);  // the eight rows, then those after the bound time
  // The comparison works on stored forms, not on moments. Row 3 is later because "T" sorts after a
  // space, rows 4 and 8 because they continue past the seconds, and row 6 because letters sort
  // after digits. Row 5 is only the beginning of the bound text, and row 7 is a number, which
  // SQLite places before text.
  EXPECT_EQ(through_driver.back(), "later: 3 4 6 8");
  EXPECT_EQ(read(native), through_driver);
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
    // Only the text to be added comes back, so a source that is already present must be absent
    // from it. Section names match in either case and after leading spaces, but a bracketed name
    // inside a value does not count as a section.
    const std::string added = MissingDefaultSources(c.existing, "/db");
    EXPECT_EQ(added.find("[TovraReceive]\nDriver=") != std::string::npos, c.receive);
    EXPECT_EQ(added.find("Database=/db/TovraReceive.db\n") != std::string::npos, c.receive);
    EXPECT_EQ(added.find("[TovraSchedule]\nDriver=") != std::string::npos, c.schedule);
    EXPECT_EQ(added.find("Database=/db/TovraSchedule.db\n") != std::string::npos, c.schedule);
  }
}

class StationSources : public test::StationTest {};

TEST_F(StationSources, TheStationsOwnFileServesItsDataSources) {
  // With both variables gone, the ODBCINI seen below can only come from PrepareStationDataSources.
  unsetenv("ODBCINI");
  unsetenv("ODBCSYSINI");
  ASSERT_TRUE(PrepareStationDataSources());
  EXPECT_EQ(std::string(std::getenv("ODBCINI")), StationOdbcIniPath());
  DbConnection db;
  ASSERT_TRUE(db.Open(kReceiveDataSource)) << db.ErrorText();
  EXPECT_EQ(db.DbmsName(), "SQLite");
  // SQLite creates a new database file only at the first write, so the table has to come before
  // the check that the file exists.
  ASSERT_TRUE(db.Execute("CREATE TABLE probe (x INTEGER)")) << db.ErrorText();
  EXPECT_TRUE(std::filesystem::exists(HomeSubdir("db") + "/TovraReceive.db"));
}

TEST_F(StationSources, OnlyTheStationsOwnSqliteEntriesAreReadNatively) {
  unsetenv("ODBCINI");
  unsetenv("ODBCSYSINI");
  ASSERT_TRUE(PrepareStationDataSources());
  const std::optional<SqliteSource> receive = StationSqliteSource(kReceiveDataSource);
  ASSERT_TRUE(receive);
  EXPECT_EQ(receive->file, HomeSubdir("db") + "/TovraReceive.db");
  EXPECT_EQ(receive->busy_ms, 10000);
  {
    std::ofstream out(StationOdbcIniPath(), std::ios::app);
    // "Shared" names a different driver and "NoFile" gives the SQLite driver without a Database,
    // so neither can be opened as a SQLite file. The stream's own block closes it, and so writes
    // it out, before the lookups.
    out << "[Shared]\nDriver=psqlodbca.so\nDatabase=log\n\n[NoFile]\nDriver=" TOVRA_SQLITE_ODBC_DRIVER "\n";
  }
  EXPECT_FALSE(StationSqliteSource("Shared"));
  EXPECT_FALSE(StationSqliteSource("NoFile"));
  EXPECT_FALSE(StationSqliteSource("Missing"));
  // The operator's own file: the driver reads it, as it is.
  const std::string own = StationOdbcIniPath() + ".own";
  // The copy has the same entries, so the refusal that follows can come only from ODBCINI naming
  // another path.
  std::filesystem::copy_file(StationOdbcIniPath(), own);
  setenv("ODBCINI", own.c_str(), 1);
  EXPECT_FALSE(StationSqliteSource(kReceiveDataSource));
  setenv("ODBCINI", StationOdbcIniPath().c_str(), 1);
}

}  // namespace
