/*
 * Checks the texts the log lists show and the rows they take. CellText turns one field of an entry
 * into text by the kind of column, and ItemText picks the text a row goes by in each pane.
 * DefaultColumns gives the columns a list starts with, Belongs decides whether an entry is listed
 * for a directory, and EntryPath joins the directory and the file name.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <string>
#include <vector>

#include "test_support/scoped_env.h"
#include "viewer/model/list_cells.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

LogEntry Entry() {
  LogEntry e;
  e.name = "News";
  e.file_name = "a.txt";
  e.directory = "/recv/news";
  e.status = 2;
  // The largest 32-bit number: taken as signed it would show as -1.
  e.trans_id = 4294967295u;
  return e;
}

struct CellCase {
  int kind;
  std::int32_t status;
  const char* text;
};

TEST(ListCells, Texts) {
  // A status that has no word shows as its number, negative ones included, and a time that is not
  // set shows as empty text.
  const CellCase cases[] = {
      {kPublicationColumn, 2, "News"},       {kStatusColumn, 1, "Incomplete"}, {kStatusColumn, 2, "Complete"},
      {kStatusColumn, 3, "Validated"},       {kStatusColumn, 7, "7"},          {kStatusColumn, -1, "-1"},
      {kFileNameColumn, 2, "a.txt"},         {kLocationColumn, 2, "/recv/news"},
      {kTransmissionIdColumn, 2, "4294967295"}, {kTxStartColumn, 2, ""}, {kRxStartColumn, 2, ""}, {kRxStopColumn, 2, ""},
  };
  for (const CellCase& c : cases) {
    LogEntry e = Entry();
    e.status = c.status;
    EXPECT_EQ(CellText(e, c.kind), c.text) << c.kind << " " << c.status;
  }
  EXPECT_EQ(ItemText(LogPane::Transmissions, Entry()), "News");
  EXPECT_EQ(ItemText(LogPane::Files, Entry()), "a.txt");
}

TEST(ListCells, TimesInTheCLocale) {
  test::ScopedEnv tz("TZ", "UTC");
  // The C library is sure to notice the changed TZ only after this call.
  tzset();
  // A locale of the machine, where one is installed, must not change the form.
  std::setlocale(LC_ALL, "");
  LogEntry e = Entry();
  e.rx_stop = 1700000000;  // 2023-11-14 22:13:20 UTC
  // 22 hours before 22:13:20 is 00:13:20 on the same day, which a twelve-hour clock writes as
  // 12:13:20 AM.
  e.rx_start = 1700000000 - 22 * 3600;
  EXPECT_EQ(CellText(e, kRxStopColumn), "11/14/23 10:13:20 PM");
  EXPECT_EQ(CellText(e, kRxStartColumn), "11/14/23 12:13:20 AM");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(LogTimeText(0), "");
}

TEST(ListCells, DefaultColumns) {
  std::vector<std::string> titles;
  std::vector<int> shown;
  for (const ColumnInfo& c : DefaultColumns(LogPane::Files)) {
    titles.push_back(c.title);
    shown.push_back(c.shown);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.alignment, LVCFMT_LEFT);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File Name", "Status    ", "Location", "Transmission ID",
                                              "Rx Start Time", "Rx Stop Time"}));
  // In the order of the titles: a file list starts with the name, the status and the stop time.
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 0, 0, 0, 1}));
  shown.clear();
  for (const ColumnInfo& c : DefaultColumns(LogPane::Transmissions)) shown.push_back(c.shown);
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 1}));
}

TEST(ListCells, FilesBelongToTheSelectedDirectoryExactly) {
  LogEntry e = Entry();
  EXPECT_TRUE(Belongs(LogPane::Files, e, "/recv/news"));
  // Directories are compared with their case, and an empty selection does not match a file that
  // has a directory. Transmissions pass without one.
  EXPECT_FALSE(Belongs(LogPane::Files, e, "/recv/News"));
  EXPECT_FALSE(Belongs(LogPane::Files, e, ""));
  EXPECT_TRUE(Belongs(LogPane::Transmissions, e, ""));
  EXPECT_EQ(EntryPath(e), "/recv/news/a.txt");
  // Without a directory there must be no slash in front, or the name would point into the root
  // directory.
  e.directory.clear();
  EXPECT_EQ(EntryPath(e), "a.txt");
}

}  // namespace
