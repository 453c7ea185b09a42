// The document over a receive database that the receive-log module filled:
// loads, polls, deletions and the selective statements, on SQLite and, in
// the PostgreSQL program, on PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "component/reception_log.h"
#include "component/repository.h"
#include "component/zqid.h"
#include "gui/message_box_type.h"
#include "receive_db/receive_database.h"
#include "receive_db/tests/receive_backend.h"
#include "platform/registry.h"
#include "test_support/text_files.h"
#include "viewer/model/veskal_doc.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

// Posts come from the document's own loading thread while the test reads from its thread, so each
// access to the two lists takes lock_. PostUpdated and PostRemoved feed separate lists, which lets
// a test check row changes and deletion outcomes apart from each other.
class RecordingPane final : public ViewerPane {
 public:
  void PostUpdated(std::uint32_t key) override {
    std::lock_guard hold(lock_);
    keys_.push_back(key);
  }
  void PostRemoved(const std::vector<std::uint32_t>& keys, bool deleted) override {
    std::lock_guard hold(lock_);
    removed_.push_back({keys, deleted});
  }
  // Hands over the keys and leaves the list empty, so a check sees only what was posted since the
  // last Take. Tests also call it just to throw away the posts of the opening load.
  std::vector<std::uint32_t> Take() {
    std::lock_guard hold(lock_);
    return std::exchange(keys_, {});
  }
  // The outcomes of the deletions this pane asked for: the keys gone, and
  // whether the deletion went through.
  std::vector<std::pair<std::vector<std::uint32_t>, bool>> TakeRemoved() {
    std::lock_guard hold(lock_);
    return std::exchange(removed_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::pair<std::vector<std::uint32_t>, bool>> removed_;
};

// Records what the document tells its host and can stop a load in mid-read. HoldProgress arms the
// stop, WaitUntilHeld returns once the load has reached it, and ReleaseProgress lets it go on; a
// test must call them in that order, and must release before it waits for the document to become
// idle.
class RecordingHost final : public DocumentHost {
 public:
  void PostProgress(int show, long rows) override {
    std::unique_lock hold(lock_);
    if (show) {
      ++shown_;
      last_rows_ = rows;
    }
    changed_.notify_all();
    // Only a notice with show set can be held. waiting_ is set under the same lock, and the second
    // notify is what wakes WaitUntilHeld, whose condition was still false at the first.
    if (show && held_) {
      waiting_ = true;
      changed_.notify_all();
      // The wait gives up lock_, so the test can call ReleaseProgress and the getters while the
      // load stands here. The condition also covers wakeups meant for other waiters on changed_.
      changed_.wait(hold, [&] { return !held_; });
      waiting_ = false;
    }
  }
  void PostLogCurrent(bool current) override {
    std::lock_guard hold(lock_);
    current_ = current;
  }
  void PostMessageBox(const std::string& text, const std::string&, unsigned) override {
    std::lock_guard hold(lock_);
    boxes_.push_back(text);
  }
  // shown_ is never reset, so this waits only for the first notice in the life of the host; after
  // that it returns at once.
  void WaitForProgress() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return shown_ > 0; });
  }
  // Returns a copy, so the caller can look through the texts without holding the lock.
  std::vector<std::string> boxes() {
    std::lock_guard hold(lock_);
    return boxes_;
  }
  long last_rows() {
    std::lock_guard hold(lock_);
    return last_rows_;
  }
  bool current() {
    std::lock_guard hold(lock_);
    return current_;
  }
  // The next load waits at its first progress notice until released.
  void HoldProgress() {
    std::lock_guard hold(lock_);
    held_ = true;
  }
  void WaitUntilHeld() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return waiting_; });
  }
  void ReleaseProgress() {
    std::lock_guard hold(lock_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int shown_ = 0;
  long last_rows_ = 0;
  // Starts as true, so a false reading proves that the document reported a failed load, and a
  // later true that it reported recovery.
  bool current_ = true;
  bool held_ = false;
  bool waiting_ = false;
  std::vector<std::string> boxes_;
};

constexpr const char* kCannotOpen = "Unable to Open Receive Log Database.";

constexpr std::uint32_t kT0 = test::kSampleTime;
// 100000 seconds is more than 27 hours, so rows stamped near kT0 ended long before the reach of a
// poll made at kNow.
constexpr std::time_t kNow = kT0 + 100000;

// Brings together a document, its host, five panes, a clock the test sets and a folder for real
// files. Rows are written through recorder_ of the base class or by plain SQL, then read back
// through the document's maps or, with Count, straight from the database, so a change missing on
// either side shows.
class VeskalDocTest : public test::ReceiveRecorderTest {
 protected:
  // The document goes before the base class tears down, and while host_ and panes_, which it holds
  // pointers to, still exist.
  void TearDown() override {
    doc_.reset();
    ReceiveRecorderTest::TearDown();
  }

  // A document that has done its first load.
  CVeskalDoc& Open() {
    // The clock reads now_ at each call and takes no lock, so a test changes now_ only while the
    // document is idle. A second Open replaces the document and leaves references to the former
    // one dangling.
    doc_ = std::make_unique<CVeskalDoc>(&host_, SystemFileRemover(), [this] { return now_; });
    // Each pane flag is a single bit, and the count of its trailing zeros is the index in panes_:
    // flag 4 gives index 2. The five flags must be the lowest five bits to stay inside the array.
    for (unsigned bit : {PANE_TRANSMISSIONS, PANE_FILES, PANE_TREE, PANE_SELECTIVE_TREE, PANE_SELECTIVE_LIST})
      doc_->RegisterPane(bit, &panes_[std::countr_zero(bit)]);
    EXPECT_TRUE(doc_->OnNewDocument());
    doc_->WaitUntilIdle();
    return *doc_;
  }
  RecordingPane& Pane(unsigned bit) { return panes_[std::countr_zero(bit)]; }

  // Keeps the order in which the map iterates, and tests compare it unsorted, so they check the
  // order of the rows too. The map stays locked for the whole walk.
  std::vector<std::uint32_t> Keys(LogMap& map) {
    std::vector<std::uint32_t> keys;
    auto rows = map.Lock();
    for (const auto& [key, entry] : *rows) keys.push_back(key);
    return keys;
  }
  // Sorted, so that a comparison does not depend on the keys the database gave the file rows.
  std::vector<std::string> FileNames() {
    std::vector<std::string> names;
    auto rows = doc_->files().Lock();
    for (const auto& [key, entry] : *rows) names.emplace_back(entry.file_name);
    std::sort(names.begin(), names.end());
    return names;
  }
  bool HasFileOf(std::uint32_t trans_id) {
    auto rows = doc_->files().Lock();
    return std::any_of(rows->begin(), rows->end(), [&](const auto& row) { return row.second.trans_id == trans_id; });
  }
  // Creates a real file whose content is its own name and returns the full path, which tests then
  // record in the database so that a deletion has something to remove on disk.
  std::string Make(const std::string& name) {
    const std::string path = files_ / name;
    test::WriteText(path, name);
    return path;
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // Asks the database and not the document; the default condition holds for every row, so it
  // counts the whole table.
  static std::int64_t Count(const std::string& table, const std::string& where = "1 = 1") {
    return test::ReceiveSqlInt("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  RecordingHost host_;
  RecordingPane panes_[5];
  std::time_t now_ = kNow;
  test::TempDir files_;
  // Declared last, so even without TearDown it would be destroyed before the host, panes and clock
  // it uses.
  std::unique_ptr<CVeskalDoc> doc_;
};

TEST_F(VeskalDocTest, LoadsTheLogAndTellsThePanes) {
  test::RecordSampleLog(*recorder_);
  CVeskalDoc& doc = Open();
  EXPECT_EQ(Keys(doc.transmissions()), (std::vector<std::uint32_t>{7, 8, 9}));
  // A copy of the entry, so the checks below do not depend on the map staying as it is.
  const LogEntry news = *doc.transmissions().Find(7);
  EXPECT_EQ(news.name, "News");
  EXPECT_EQ(news.file_name, "a.txt");
  EXPECT_EQ(news.directory, "/recv/news");
  EXPECT_EQ(news.status, 2);
  EXPECT_EQ(news.tx_start, kT0);
  EXPECT_EQ(news.rx_start, kT0 + 10);
  EXPECT_EQ(news.rx_stop, kT0 + 20);
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"a.txt", "b.txt", "w.dat"}));
  // A full load posts the single key 0 instead of one key per row. The files pane gets no such
  // post, as the next check shows.
  for (unsigned bit : {PANE_TRANSMISSIONS, PANE_TREE, PANE_SELECTIVE_TREE, PANE_SELECTIVE_LIST})
    EXPECT_EQ(Pane(bit).Take(), std::vector<std::uint32_t>{0}) << bit;
  EXPECT_TRUE(Pane(PANE_FILES).Take().empty());
  EXPECT_TRUE(host_.boxes().empty());

  // Complete ones of the last day only.
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kViewerKey), ERROR_SUCCESS);
  // Written while the document is open, so the reload must read the settings afresh for the filter
  // to take effect.
  key.SetDword("DisplayFilterHours", 24);
  key.SetDword("DisplayFilterOnlyComplete", 1);
  // With 24 hours as the limit the oldest time admitted is kT0 + 1000. Transmission 7 ended at kT0
  // + 20 and drops out.
  now_ = kT0 + 1000 + 86400;
  doc.RequestReload();
  doc.WaitUntilIdle();
  EXPECT_EQ(Keys(doc.transmissions()), std::vector<std::uint32_t>{9});
  EXPECT_TRUE(FileNames().empty());
}

// Columns left NULL by another writer read as empty texts and no times, on
// either reader; rows of one folder list it once, whatever order they come in.
TEST_F(VeskalDocTest, NullColumnsAndSharedFoldersReadBack) {
  test::RunReceiveSql("INSERT INTO Transmissions (TransID, Status) VALUES (5, 2)");
  // The empty name makes the document show the last part of the main file path instead, checked
  // below as "main.dat".
  ASSERT_EQ(recorder_->RecordTransmission(4, 2, "", "/recv/n/main.dat", kT0, kT0 + 1, kT0 + 2), 0);
  for (const char* path : {"/recv/n/b", "/recv/n/a", "/recv/m/c"})
    ASSERT_EQ(recorder_->RecordFile(4, 2, path, 0, kT0, kT0 + 1), 0);
  // An index set by hand, so the test can find the row without a query; it also lies far above the
  // generated ones, which puts the row last in the map.
  test::RunReceiveSql("INSERT INTO ReceivedFiles (AutoIndex, TransID, Status) VALUES (1000000, 5, NULL)");
  CVeskalDoc& doc = Open();
  const LogEntry bare = *doc.transmissions().Find(5);
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.file_name, "");
  EXPECT_EQ(bare.directory, "");
  EXPECT_EQ(bare.tx_start, 0);
  EXPECT_EQ(bare.rx_stop, 0);
  EXPECT_EQ(doc.transmissions().Find(4)->name, "main.dat");
  const LogEntry bare_file = *doc.files().Find(1000000);
  EXPECT_EQ(bare_file.status, 0);
  EXPECT_EQ(bare_file.file_name, "");
  EXPECT_EQ(bare_file.rx_start, 0);
  std::vector<std::string> rows;
  {
    auto held = doc.files().Lock();
    for (const auto& [key, entry] : *held)
      rows.push_back(std::string(entry.directory) + "/" + std::string(entry.file_name));
  }
  // Rows come in the order they were recorded, b before a, though they share a folder. The last
  // one is the row with NULL columns: empty directory, the added slash, empty name.
  EXPECT_EQ(rows, (std::vector<std::string>{"/recv/n/b", "/recv/n/a", "/recv/m/c", "/"}));
}

TEST_F(VeskalDocTest, NoTransmissionsNoFilesRead) {
  // A file row whose transmission does not exist; with no transmissions loaded it must not appear.
  ASSERT_EQ(recorder_->RecordFile(7, 2, "/recv/a.txt", 0, kT0, kT0 + 1), 0);
  test::RunReceiveSql("INSERT INTO SelectiveReception (GUID, Name, Type, Ignore, RecvCount) VALUES ('{1}', 'x\\a', 0, 0, 0)");
  CVeskalDoc& doc = Open();
  EXPECT_TRUE(Keys(doc.transmissions()).empty());
  EXPECT_TRUE(Keys(doc.files()).empty());
  // The load counts as done: the selective items are read after it.
  ASSERT_TRUE(doc.selective().Find("{1}"));
  // The stored name is x\a. The part before the backslash becomes the group, with a backslash put
  // in front.
  EXPECT_EQ(doc.selective().Find("{1}")->group, "\\x");
  EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(VeskalDocTest, PollRereadsTransmissionsEndedLately) {
  now_ = kNow;
  // Ended 40 seconds before the clock, too long ago for the poll below; transmission 2 ended 10
  // seconds before it and is read again.
  ASSERT_EQ(recorder_->RecordTransmission(1, 2, "old", "/recv/o", kNow - 50, kNow - 45, kNow - 40), 0);
  ASSERT_EQ(recorder_->RecordTransmission(2, 2, "recent", "/recv/r", kNow - 15, kNow - 12, kNow - 10), 0);
  CVeskalDoc& doc = Open();
  Pane(PANE_TRANSMISSIONS).Take();
  doc.RequestPoll();
  doc.WaitUntilIdle();
  EXPECT_EQ(Pane(PANE_TRANSMISSIONS).Take(), std::vector<std::uint32_t>{2});

  // Rows that came since, with their files; ended exactly at the mark: not again.
  ASSERT_EQ(recorder_->RecordTransmission(3, 1, "new", "/recv/n", kNow, kNow + 1, kNow + 2), 0);
  ASSERT_EQ(recorder_->RecordFile(3, 1, "/recv/n", 0, kNow + 1, kNow + 2), 0);
  // Transmission 3 ended 58 seconds before this time, further back than transmission 1 was at the
  // first poll, and is still found. The reach of a poll therefore counts from an earlier read and
  // not from the present clock, so a long gap between polls loses no rows.
  now_ = kNow + 60;
  doc.RequestPoll();
  doc.WaitUntilIdle();
  const std::vector<std::uint32_t> keys = Pane(PANE_TRANSMISSIONS).Take();
  ASSERT_EQ(keys.size(), 3u);  // transmissions 2 and 3, and the file row
  EXPECT_TRUE(doc.transmissions().Find(3));
  EXPECT_EQ(FileNames(), std::vector<std::string>{"n"});
  // The clock has not moved, but the mark has: it now lies 58 seconds after the end of
  // transmission 3, so nothing is read again.
  doc.RequestPoll();
  doc.WaitUntilIdle();
  EXPECT_TRUE(Pane(PANE_TRANSMISSIONS).Take().empty());
}

// The last two fields are both checked on disk: main_gone against the main file, file_rows_gone
// against the member file. The database rows are expected to go in every case.
struct TransmissionDeleteCase {
  int status;
  bool delete_files;
  bool main_gone;
  bool file_rows_gone;
};

TEST_F(VeskalDocTest, RemoveTransmissionDeletesRowsAndFilesAsAsked) {
  // When files are to go, the member file goes whatever the status, but the main file only for
  // status 2 and 3; for 1 and 7 it stays. Without that wish both files stay.
  const TransmissionDeleteCase cases[] = {
      {1, true, false, true}, {2, true, true, true}, {3, true, true, true},
      {7, true, false, true}, {2, false, false, false},
  };
  CVeskalDoc& doc = Open();
  std::uint32_t id = 100;
  for (const TransmissionDeleteCase& c : cases) {
    // The cases share one database and one document, so each takes its own number, 101 to 105. The
    // neighbour at id + 1000 must survive, which catches a statement that deletes more than its
    // own transmission.
    ++id;
    const std::string label = "status " + std::to_string(c.status) + (c.delete_files ? " with files" : "");
    const std::string main = Make("main" + std::to_string(id));
    const std::string member = Make("member" + std::to_string(id));
    ASSERT_EQ(recorder_->RecordTransmission(id, c.status, "t", main.c_str(), kT0, kT0, kT0 + 1), 0);
    ASSERT_EQ(recorder_->RecordFile(id, 1, member.c_str(), 0, kT0, kT0 + 1), 0);
    ASSERT_EQ(recorder_->RecordTransmission(id + 1000, 2, "other", "/recv/o", kT0, kT0, kT0 + 1), 0);
    ASSERT_EQ(recorder_->RecordFile(id + 1000, 2, "/recv/o", 0, kT0, kT0 + 1), 0);
    doc.RequestReload();
    doc.WaitUntilIdle();
    ASSERT_TRUE(doc.transmissions().Find(id)) << label;
    // Drops the posts of the reload, so the checks at the end see only those of the deletion.
    Pane(PANE_TRANSMISSIONS).Take();
    Pane(PANE_TREE).Take();

    doc.RemoveTransmission(id, c.delete_files);
    doc.WaitUntilIdle();
    EXPECT_FALSE(doc.transmissions().Find(id)) << label;
    const std::string where = "TransID = " + std::to_string(id);
    EXPECT_EQ(Count("Transmissions", where), 0) << label;
    EXPECT_EQ(Count("ReceivedFiles", where), 0) << label;
    EXPECT_EQ(Count("Transmissions", "TransID = " + std::to_string(id + 1000)), 1) << label;
    EXPECT_EQ(Count("ReceivedFiles", "TransID = " + std::to_string(id + 1000)), 1) << label;
    EXPECT_FALSE(HasFileOf(id)) << label;
    EXPECT_TRUE(HasFileOf(id + 1000)) << label;
    EXPECT_EQ(!Exists(main), c.main_gone) << label;
    EXPECT_EQ(!Exists(member), c.file_rows_gone) << label;
    // The transmissions pane learns which row went, while the tree pane gets 0, the key a full
    // load posts.
    EXPECT_EQ(Pane(PANE_TRANSMISSIONS).Take(), std::vector<std::uint32_t>{id}) << label;
    EXPECT_EQ(Pane(PANE_TREE).Take(), std::vector<std::uint32_t>{0}) << label;
  }
}

TEST_F(VeskalDocTest, RemoveFileEntryDeletesTheRowAndTheFileWhenAsked) {
  const std::string kept = Make("kept");
  const std::string gone = Make("gone");
  ASSERT_EQ(recorder_->RecordTransmission(5, 2, "t", kept.c_str(), kT0, kT0, kT0 + 1), 0);
  ASSERT_EQ(recorder_->RecordFile(5, 2, kept.c_str(), 0, kT0, kT0 + 1), 0);
  ASSERT_EQ(recorder_->RecordFile(5, 2, gone.c_str(), 0, kT0, kT0 + 1), 0);
  CVeskalDoc& doc = Open();
  // The database assigns AutoIndex when the row is written, so the key has to be looked up by
  // path.
  const std::uint32_t kept_key = static_cast<std::uint32_t>(
      test::ReceiveSqlInt("SELECT AutoIndex FROM ReceivedFiles WHERE FilePath = '" + kept + "'"));
  const std::uint32_t gone_key = static_cast<std::uint32_t>(
      test::ReceiveSqlInt("SELECT AutoIndex FROM ReceivedFiles WHERE FilePath = '" + gone + "'"));
  Pane(PANE_FILES).Take();

  // With both flags false the row goes, the file stays and the pane gets no update post. With both
  // true the file goes too and its key is posted, which is why only gone_key is expected below.
  doc.RemoveFileEntry(kept_key, false, false);
  doc.RemoveFileEntry(gone_key, true, true);
  doc.WaitUntilIdle();
  EXPECT_TRUE(Keys(doc.files()).empty());
  EXPECT_EQ(Count("ReceivedFiles"), 0);
  // The transmission stays even though its last file row is gone.
  EXPECT_EQ(Count("Transmissions"), 1);
  EXPECT_TRUE(Exists(kept));
  EXPECT_FALSE(Exists(gone));
  EXPECT_EQ(Pane(PANE_FILES).Take(), std::vector<std::uint32_t>{gone_key});
}

TEST_F(VeskalDocTest, ClearLogEmptiesBothTables) {
  // The first pass empties the tables, so the second can record the same transmission numbers
  // again; Make writes anew the files that a pass may have deleted.
  for (bool delete_files : {false, true}) {
    const std::string complete = Make("complete");
    const std::string incomplete = Make("incomplete");
    const std::string member = Make("member");
    ASSERT_EQ(recorder_->RecordTransmission(1, 2, "c", complete.c_str(), kT0, kT0, kT0 + 1), 0);
    ASSERT_EQ(recorder_->RecordTransmission(2, 1, "i", incomplete.c_str(), kT0, kT0, kT0 + 1), 0);
    ASSERT_EQ(recorder_->RecordFile(2, 1, member.c_str(), 0, kT0, kT0 + 1), 0);
    CVeskalDoc& doc = Open();
    // Set to something first, so that finding it empty after ClearLog means something.
    doc.set_selected_directory(files_.path());
    Pane(PANE_TRANSMISSIONS).Take();
    doc.ClearLog(delete_files);
    // The map and the selected directory are checked before any wait: ClearLog empties them before
    // it returns. The tables are counted only once the document is idle.
    EXPECT_TRUE(Keys(doc.transmissions()).empty());
    EXPECT_TRUE(doc.selected_directory().empty());
    doc.WaitUntilIdle();
    EXPECT_EQ(Count("Transmissions"), 0);
    EXPECT_EQ(Count("ReceivedFiles"), 0);
    EXPECT_EQ(Exists(complete), !delete_files);
    // The main file of a transmission with status 1 stays even when files are to go, yet the
    // member file recorded for that same transmission goes.
    EXPECT_TRUE(Exists(incomplete));
    EXPECT_EQ(Exists(member), !delete_files);
    EXPECT_EQ(Pane(PANE_TRANSMISSIONS).Take(), std::vector<std::uint32_t>{0});
  }
}

TEST_F(VeskalDocTest, SelectiveStatementsTouchOnlyTheirRow) {
  // One GUID holds a quote, one is plain, and one is text that would widen a condition to every
  // row if it were pasted into a statement as it stands.
  for (const char* guid : {"{a'b}", "{a}", "{a'b}' OR '1' = '1"}) {
    std::string quoted;
    // Doubles each quote, as an SQL literal needs: {a'b} becomes {a''b}.
    for (const char* p = guid; *p; ++p) quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
    test::RunReceiveSql("INSERT INTO SelectiveReception (GUID, Name, Type, Ignore, RecvCount) VALUES ('" + quoted +
                        "', 'n', 0, 0, 0)");
  }
  EXPECT_EQ(Count("SelectiveReception"), 3);
  CVeskalDoc& doc = Open();
  doc.SetIgnore("{a'b}", 1);
  doc.WaitUntilIdle();
  // The two counts belong together: exactly one row changed, and it is the one asked for.
  EXPECT_EQ(Count("SelectiveReception", "Ignore = 1"), 1);
  EXPECT_EQ(Count("SelectiveReception", "Ignore = 1 AND GUID = '{a''b}'"), 1);
  doc.RemoveSelectiveItem("{a'b}");
  doc.WaitUntilIdle();
  EXPECT_EQ(Count("SelectiveReception"), 2);
  EXPECT_EQ(Count("SelectiveReception", "GUID = '{a''b}'"), 0);
  EXPECT_TRUE(host_.boxes().empty());
  doc.RemoveAllSelectiveItems();
  // Asked for without waiting in between, so the reload must run after the deletion for the map to
  // end up empty.
  doc.RequestReload();
  doc.WaitUntilIdle();
  EXPECT_EQ(Count("SelectiveReception"), 0);
  EXPECT_EQ(doc.selective().Size(), 0u);
}

TEST_F(VeskalDocTest, ReceivedItemsShowAsReceivedOrNotAtAll) {
  const char* kOnce = "{0a1b2c3d-0000-0000-0000-000000000001}";
  const char* kEvery = "{0a1b2c3d-0000-0000-0000-000000000002}";
  test::RunReceiveSql(std::string("INSERT INTO SelectiveReception (GUID, Name, Type, Ignore, RecvCount) VALUES ('") +
                      kOnce + "', 'g\\once', 1, 0, 0)");
  test::RunReceiveSql(std::string("INSERT INTO SelectiveReception (GUID, Name, Type, Ignore, RecvCount) VALUES ('") +
                      kEvery + "', 'g\\every', 2, 1, 0)");
  // Recorded before the document opens, so its first load already sees both items as received. The
  // type 1 item is then left out; the type 2 item shows with a count of 1, although its row was
  // inserted with Ignore set.
  for (const char* text : {kOnce, kEvery}) {
    zqID id;
    ASSERT_TRUE(zqIDFromText(text, &id));
    ASSERT_EQ(recorder_->RecordAnnouncement(&id, 0), 0);
  }
  CVeskalDoc& doc = Open();
  EXPECT_FALSE(doc.selective().Find(kOnce));
  ASSERT_TRUE(doc.selective().Find(kEvery));
  EXPECT_EQ(doc.selective().Find(kEvery)->state, kSelectiveReceived);
  EXPECT_EQ(doc.selective().Find(kEvery)->receive_count, 1);
}

TEST_F(VeskalDocTest, IdsAtAndAbove2To31) {
  // As a signed 32-bit number this would be -2147483648, and 0xFFFFFFFF would be -1. Loading,
  // ordering and deleting must all keep the unsigned value, or the row would be shown under
  // another number or not be found for deletion.
  const std::uint32_t high = 0x80000000u;
  ASSERT_EQ(recorder_->RecordTransmission(high, 2, "high", "/recv/h", kT0, kT0, kT0 + 1), 0);
  ASSERT_EQ(recorder_->RecordFile(high, 2, "/recv/h", 0, kT0, kT0 + 1), 0);
  ASSERT_EQ(recorder_->RecordTransmission(0xFFFFFFFFu, 2, "top", "/recv/t", kT0, kT0, kT0 + 1), 0);
  CVeskalDoc& doc = Open();
  EXPECT_EQ(Keys(doc.transmissions()), (std::vector<std::uint32_t>{high, 0xFFFFFFFFu}));
  EXPECT_EQ(doc.transmissions().Find(high)->trans_id, high);
  doc.RemoveTransmission(high, false);
  doc.WaitUntilIdle();
  EXPECT_EQ(Count("Transmissions"), 1);
  EXPECT_EQ(Count("ReceivedFiles"), 0);
  EXPECT_TRUE(Keys(doc.files()).empty());
}

// The log's table cannot be read for a while: the rows read before stay, one
// box stands for the whole outage, and the first load after it reads again.
TEST_F(VeskalDocTest, AFailedLoadKeepsTheRowsAndShowsOneBox) {
  test::RecordSampleLog(*recorder_);
  CVeskalDoc& doc = Open();
  ASSERT_TRUE(host_.current());
  // With the table renamed each read of the log fails, while the database itself can still be
  // reached.
  test::RunReceiveSql("ALTER TABLE Transmissions RENAME TO TransmissionsAway");
  for (int i = 0; i < 3; ++i) {
    doc.RequestPoll();
    doc.WaitUntilIdle();
  }
  doc.RequestReload();
  doc.WaitUntilIdle();
  // Three polls and a reload failed, four loads in all, and together they gave one box.
  EXPECT_EQ(host_.boxes(), std::vector<std::string>{kCannotOpen});
  EXPECT_FALSE(host_.current());
  EXPECT_EQ(Keys(doc.transmissions()), (std::vector<std::uint32_t>{7, 8, 9}));
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"a.txt", "b.txt", "w.dat"}));

  // The reload that failed is made good by the next poll: a row that ended
  // long before the poll mark appears too.
  test::RunReceiveSql("ALTER TABLE TransmissionsAway RENAME TO Transmissions");
  // Ended more than 100000 seconds before the clock, so an ordinary poll would pass it by. It can
  // appear only if the poll does the full load still owed, and the key 0 posted to the pane
  // confirms that.
  ASSERT_EQ(recorder_->RecordTransmission(4, 2, "early", "/recv/e", kT0 - 100, kT0 - 90, kT0 - 80), 0);
  Pane(PANE_TRANSMISSIONS).Take();
  doc.RequestPoll();
  doc.WaitUntilIdle();
  EXPECT_TRUE(host_.current());
  EXPECT_EQ(Keys(doc.transmissions()), (std::vector<std::uint32_t>{4, 7, 8, 9}));
  EXPECT_EQ(Pane(PANE_TRANSMISSIONS).Take(), std::vector<std::uint32_t>{0});

  // A new outage after a good load gets its own box.
  test::RunReceiveSql("ALTER TABLE Transmissions RENAME TO TransmissionsAway");
  doc.RequestPoll();
  doc.WaitUntilIdle();
  test::RunReceiveSql("ALTER TABLE TransmissionsAway RENAME TO Transmissions");
  // The host still holds the box of the first outage, so two means one for each.
  EXPECT_EQ(host_.boxes().size(), 2u);
}

// A delete asked for while a reload reads: the reload is done before the
// delete runs, and the delete tells the files list which row went.
TEST_F(VeskalDocTest, ADeleteAfterAnInterleavedReloadTellsTheFilesList) {
  test::RecordSampleLog(*recorder_);
  CVeskalDoc& doc = Open();
  const std::uint32_t key = static_cast<std::uint32_t>(
      test::ReceiveSqlInt("SELECT AutoIndex FROM ReceivedFiles WHERE FilePath = '/recv/news/a.txt'"));
  Pane(PANE_FILES).Take();
  host_.HoldProgress();
  doc.RequestReload();
  // Makes sure the reload is in the middle of reading and not merely queued when the deletion is
  // asked for.
  host_.WaitUntilHeld();
  // Must return without waiting for the load, which cannot go on before the next line releases it.
  doc.RemoveFileEntry(key, false, false);
  host_.ReleaseProgress();
  doc.WaitUntilIdle();
  EXPECT_FALSE(doc.files().Find(key));
  EXPECT_EQ(Count("ReceivedFiles", "AutoIndex = " + std::to_string(key)), 0);
  using Outcomes = std::vector<std::pair<std::vector<std::uint32_t>, bool>>;
  // Exactly one outcome, naming the key. If the interleaved reload had swallowed the deletion's
  // news, the list would be empty.
  EXPECT_EQ(Pane(PANE_FILES).TakeRemoved(), (Outcomes{{{key}, true}}));
}

// Many entries go in one transaction: one the database refuses keeps every
// one of them, and their files, and the operator is told; the list is told
// nothing went. The same rows go at once when asked again without the refusal.
TEST_F(VeskalDocTest, AFailedDeleteOfManyKeepsThemAllAndSaysSo) {
  std::vector<std::string> paths;
  // The refused file is the middle one, so there is a row on either side of it to show whether the
  // transaction was undone as a whole.
  for (const char* name : {"first", "refused", "last"}) paths.push_back(Make(name));
  ASSERT_EQ(recorder_->RecordTransmission(5, 2, "t", paths[0].c_str(), kT0, kT0, kT0 + 1), 0);
  for (const std::string& path : paths) ASSERT_EQ(recorder_->RecordFile(5, 2, path.c_str(), 0, kT0, kT0 + 1), 0);
  CVeskalDoc& doc = Open();
  const std::vector<std::uint32_t> keys = Keys(doc.files());
  ASSERT_EQ(keys.size(), 3u);
#ifdef TOVRA_TEST_POSTGRES
  // The function returns OLD so that deletions of other rows go through; a NULL from a BEFORE
  // trigger would skip them without an error.
  test::RunReceiveSql("CREATE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN IF OLD.FilePath LIKE '%refused%' "
                      "THEN RAISE EXCEPTION 'refused'; END IF; RETURN OLD; END $$ LANGUAGE plpgsql");
  test::RunReceiveSql("CREATE TRIGGER refuse BEFORE DELETE ON ReceivedFiles FOR EACH ROW EXECUTE FUNCTION refuse_delete()");
  // PostgreSQL needs the table named when a trigger is dropped; SQLite takes the trigger's name
  // alone.
  const char* const kTriggerTable = " ON ReceivedFiles";
#else
  const char* const kTriggerTable = "";
  test::RunReceiveSql("CREATE TRIGGER refuse BEFORE DELETE ON ReceivedFiles WHEN OLD.FilePath LIKE '%refused%' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
#endif
  Pane(PANE_FILES).Take();
  std::vector<LogDeletion> rows;
  for (std::uint32_t key : keys) rows.push_back({key, true});
  doc.RemoveFileEntries(rows);
  // The deletion runs in the background, so it may still be pending or already be over. If it is
  // over, the refusal must have left all three rows.
  EXPECT_TRUE(doc.DeletionPending() || Count("ReceivedFiles") == 3);
  doc.WaitUntilIdle();
  EXPECT_FALSE(doc.DeletionPending());
  EXPECT_EQ(Count("ReceivedFiles"), 3) << "the rows before the refused one were deleted";
  EXPECT_EQ(Keys(doc.files()), keys) << "the rows left the map";
  // Files may go only after the transaction has succeeded: the database can bring a row back, but
  // not a file already removed.
  for (const std::string& path : paths) EXPECT_TRUE(Exists(path)) << path;
  ASSERT_EQ(host_.boxes().size(), 1u);
  EXPECT_NE(host_.boxes()[0].find("could not be deleted"), std::string::npos) << host_.boxes()[0];
  using Outcomes = std::vector<std::pair<std::vector<std::uint32_t>, bool>>;
  // The pane gets an answer even on failure, with no keys and false, so it can tell a refused
  // request from one still running.
  EXPECT_EQ(Pane(PANE_FILES).TakeRemoved(), (Outcomes{{{}, false}}));

  test::RunReceiveSql("DROP TRIGGER refuse" + std::string(kTriggerTable));
  doc.RemoveFileEntries(rows);
  doc.WaitUntilIdle();
  EXPECT_EQ(Count("ReceivedFiles"), 0);
  EXPECT_TRUE(Keys(doc.files()).empty());
  for (const std::string& path : paths) EXPECT_FALSE(Exists(path)) << path;
  EXPECT_EQ(Pane(PANE_FILES).TakeRemoved(), (Outcomes{{keys, true}}));
}

#ifdef TOVRA_TEST_POSTGRES
// The server ends the document's session, as a restart or a lost link does:
// the rows stay, and the next poll connects again and reads the log.
TEST_F(VeskalDocTest, ConnectsAgainAfterTheServerEndsTheSession) {
  test::RecordSampleLog(*recorder_);
  CVeskalDoc& doc = Open();
  // Picks the other client sessions on this database, leaving out the one that runs the query and
  // the server's own background processes.
  const std::string others =
      "FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND datname = current_database() "
      "AND backend_type = 'client backend'";
  EXPECT_GE(test::ReceiveSqlInt("SELECT COUNT(pg_terminate_backend(pid)) " + others), 1);
  // The bound only keeps a fault from hanging the run.
  for (int i = 0; i < 500 && test::ReceiveSqlInt("SELECT COUNT(*) " + others) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  doc.RequestReload();
  doc.WaitUntilIdle();
  EXPECT_EQ(Keys(doc.transmissions()), (std::vector<std::uint32_t>{7, 8, 9}));
  // The reload met the ended session and failed, so the log is no longer current, while the rows
  // read earlier stay in the map.
  EXPECT_FALSE(host_.current());

  // Written by a recorder of its own: the test's first one lost its session too.
  void* out = nullptr;
  ASSERT_EQ(Repository::CreateInstance(CLSID_ReceptionLog, nullptr, IReceptionRecorder::IID, &out), REP_OK);
  IReceptionRecorder* recorder = static_cast<IReceptionRecorder*>(out);
  // These times lie far behind the clock, so the row appears only because the poll makes up for
  // the failed reload with a full load.
  EXPECT_EQ(recorder->RecordTransmission(10, 2, "late", "/recv/l", kT0, kT0 + 1, kT0 + 2), 0);
  recorder->Release();
  doc.RequestPoll();
  doc.WaitUntilIdle();
  EXPECT_TRUE(host_.current());
  EXPECT_EQ(Keys(doc.transmissions()), (std::vector<std::uint32_t>{7, 8, 9, 10}));
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"a.txt", "b.txt", "w.dat"}));
  EXPECT_LE(host_.boxes().size(), 1u);
}
#endif

TEST_F(VeskalDocTest, ClosingAmidALargeLoadStopsIt) {
  // Large enough that the load is still reading when the document closes right after its first
  // progress notice.
  constexpr long kRows = 200000;
  ReceiveDatabase database;
  DbConnection* db = database.Get();
  ASSERT_TRUE(db);
  // The recursive query counts from 1 to the first bound value and inserts one row per number, all
  // in one statement; parameters 2 to 4 are the three times.
  DbStatement fill = db->Prepare(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO Transmissions (TransID, Status, Name, MainFilePath, TxStart, RxStart, RxStop) "
      "SELECT i, 2, 'n', '/recv/n', ?, ?, ? FROM n");
  fill.BindInt(1, kRows);
  for (int i = 2; i <= 4; ++i) fill.BindTime(i, kT0);
  ASSERT_TRUE(fill.Execute()) << fill.ErrorText();
  {
    CVeskalDoc doc(&host_, SystemFileRemover(), [] { return kNow; });
    doc.RegisterPane(PANE_TRANSMISSIONS, &Pane(PANE_TRANSMISSIONS));
    ASSERT_TRUE(doc.OnNewDocument());
    // Without this wait the document could close before the load had begun, and the test would
    // show nothing about stopping it midway.
    host_.WaitForProgress();
  }
  // The load never ended: the panes were not told, and it read less than all.
  EXPECT_TRUE(Pane(PANE_TRANSMISSIONS).Take().empty());
  EXPECT_LT(host_.last_rows(), kRows);
  EXPECT_TRUE(host_.boxes().empty());
}

}  // namespace
