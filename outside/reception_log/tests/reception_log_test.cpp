/*
 * Records transmissions, files and announcements through the reception log component and checks
 * them two ways: through its query interface and with direct SQL on the receive database. The
 * fixture makes one object for recording and another for reading, so what a test reads back has
 * passed through the database. Batches are taken from the recording object itself. One test makes
 * the database refuse file rows and follows them through the pending journal until they land, and
 * another checks the journal's text form without a database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

#include "component/reception_log.h"
#include "component/repository.h"
#include "component/tests/diagnostic_lines.h"
#include "outside/reception_log/pending_rows.h"
#include "receive_db/receive_database.h"
#include "receive_db/tests/receive_backend.h"
#include "test_support/run_program.h"
#include "values/data_value.h"

namespace {

using namespace tovra;

// The log's calls fill or read a value that is already a map or an array, so one is built here
// from its type alone.
DataValue Empty(basic_type type) {
  DataType t;
  t.SetType(type);
  return DataValue(t);
}

// The cast from void* holds only because the object is asked for by the IID of the same Interface.
// A refusal is reported here but does not stop the caller, which has to check the pointer.
template <class Interface>
Interface* Create() {
  void* out = nullptr;
  EXPECT_EQ(Repository::CreateInstance(CLSID_ReceptionLog, nullptr, Interface::IID, &out), REP_OK);
  return static_cast<Interface*>(out);
}

// Gives one id for each element, in the array's order, so comparing with an expected list checks
// count and order together.
std::vector<std::int64_t> Ids(const DataValue& array) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < array.GetSize(); ++i) {
    DataValue v;
    std::int64_t id = -1;
    array.GetValueAt(i, v);
    v.RetrieveValue(id);
    ids.push_back(id);
  }
  return ids;
}

// A missing key or a value that is no integer fails the test with the key named, and the test goes
// on.
std::int64_t IntAt(const DataValue& map, const char* key) {
  DataValue v;
  std::int64_t n = -1;
  EXPECT_TRUE(map.GetValueAt(key, v)) << key;
  EXPECT_TRUE(v.RetrieveValue(n)) << key;
  return n;
}

std::string TextAt(const DataValue& map, const char* key) {
  DataValue v;
  std::string text;
  EXPECT_TRUE(map.GetValueAt(key, v)) << key;
  EXPECT_TRUE(v.RetrieveValue(text)) << key;
  return text;
}

class ReceptionLogTest : public test::ReceiveDatabaseTest {
 protected:
  void SetUp() override {
    ReceiveDatabaseTest::SetUp();
    // An ASSERT or skip in the base SetUp returns only from that function, so this one has to look
    // for itself before it uses the database.
    if (IsSkipped() || HasFatalFailure()) return;
    recorder_ = Create<IReceptionRecorder>();
    log_ = Create<IReceptionLog>();
    ASSERT_TRUE(recorder_ && log_);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, hence the null checks. The objects go before
    // the base fixture takes the database down.
    if (recorder_) recorder_->Release();
    if (log_) log_->Release();
    ReceiveDatabaseTest::TearDown();
  }

  // The tests below count on its contents: transmissions 7 and 9 named "News" with status 2,
  // transmission 8 with another name and status 1, and three files, two of them of 7 and one of 8.
  void RecordThree() { test::RecordSampleLog(*recorder_); }

  static constexpr std::uint32_t kT0 = test::kSampleTime;
  IReceptionRecorder* recorder_ = nullptr;
  IReceptionLog* log_ = nullptr;
};

TEST_F(ReceptionLogTest, RecordedTransmissionReadsBackWithItsFilesInOrder) {
  RecordThree();
  DataValue info = Empty(bt_map);
  ASSERT_EQ(log_->GetTransmissionInfo(7, &info), 1);
  EXPECT_EQ(IntAt(info, "TransID"), 7);
  EXPECT_EQ(IntAt(info, "Status"), 2);
  EXPECT_EQ(TextAt(info, "Name"), "News");
  EXPECT_EQ(TextAt(info, "MainFilePath"), "/recv/news/a.txt");
  // Times are recorded in seconds but read back in script time, so the expected values go through
  // the same conversion.
  EXPECT_EQ(IntAt(info, "TxStart"), ScriptTimeFromSeconds(kT0));
  EXPECT_EQ(IntAt(info, "RxStart"), ScriptTimeFromSeconds(kT0 + 10));
  EXPECT_EQ(IntAt(info, "RxStop"), ScriptTimeFromSeconds(kT0 + 20));
  DataValue files;
  ASSERT_TRUE(info.GetValueAt("Files", files));
  ASSERT_EQ(files.GetSize(), 2);
  DataValue first, second;
  files.GetValueAt(0, first);
  files.GetValueAt(1, second);
  EXPECT_EQ(TextAt(first, "FilePath"), "/recv/news/a.txt");
  EXPECT_EQ(IntAt(first, "RxStop"), ScriptTimeFromSeconds(kT0 + 15));
  EXPECT_EQ(TextAt(second, "FilePath"), "/recv/news/b.txt");
  EXPECT_EQ(IntAt(second, "Status"), 2);

  DataValue none = Empty(bt_map);
  EXPECT_EQ(log_->GetTransmissionInfo(12345, &none), 0);
  // A negative id finds nothing, like an unknown one, and neither call puts a key into the map.
  EXPECT_EQ(log_->GetTransmissionInfo(-1, &none), 0);
  EXPECT_EQ(none.GetSize(), 0);
}

TEST_F(ReceptionLogTest, RetransmissionUpdatesTheRowsItRecordedBefore) {
  ASSERT_EQ(recorder_->RecordTransmission(5, 1, "Big", "/recv/big.bin", kT0, kT0, kT0 + 5), 0);
  ASSERT_EQ(recorder_->RecordFile(5, 1, "/recv/big.bin", 0, kT0, kT0 + 5), 0);
  // The same id again with a later reception: the row is overwritten, so RxStop moves from kT0 + 5
  // to kT0 + 60 and the count stays at 1.
  ASSERT_EQ(recorder_->RecordTransmission(5, 2, "Big", "/recv/big.bin", kT0, kT0 + 50, kT0 + 60), 0);
  ASSERT_EQ(recorder_->RecordFile(5, 2, "/recv/big.bin", 0, kT0 + 50, kT0 + 60), 0);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions"), 1);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles"), 1);
  DataValue info = Empty(bt_map);
  ASSERT_EQ(log_->GetTransmissionInfo(5, &info), 1);
  EXPECT_EQ(IntAt(info, "Status"), 2);
  EXPECT_EQ(IntAt(info, "RxStop"), ScriptTimeFromSeconds(kT0 + 60));
}

TEST_F(ReceptionLogTest, BatchedRowsLandTogetherAtTheEnd) {
  IReceptionBatch* batch = nullptr;
  // The batch has to come from the object that records, because the open transaction belongs to
  // that object. A batch from a second Create would not hold these rows.
  ASSERT_EQ(recorder_->QueryInterface(IReceptionBatch::IID, reinterpret_cast<void**>(&batch)), REP_OK);
  ASSERT_EQ(batch->BeginRecords(), 0);
  ASSERT_EQ(recorder_->RecordTransmission(5, 2, "Tree", "/recv/t/0.txt", kT0, kT0, kT0 + 5), 0);
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/recv/t/" + std::to_string(i) + ".txt";
    ASSERT_EQ(recorder_->RecordFile(5, 2, path.c_str(), 0, kT0, kT0 + 5), 0);
  }
  // The row made for i = 0 is found although it is not committed yet, so three files land, not
  // four.
  ASSERT_EQ(recorder_->RecordFile(5, 2, "/recv/t/0.txt", 0, kT0, kT0 + 6), 0);  // again: updated, not added
  // Another reader sees none of them before the end.
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles"), 0);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions"), 0);
  ASSERT_EQ(batch->EndRecords(), 0);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles WHERE TransID = 5"), 3);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions WHERE TransID = 5"), 1);
  // After the end each row lands alone again.
  ASSERT_EQ(recorder_->RecordFile(6, 2, "/recv/u.txt", 0, kT0, kT0), 0);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles WHERE TransID = 6"), 1);
  EXPECT_EQ(batch->EndRecords(), 0) << "an end without a beginning has nothing to land";
  batch->Release();
}

tovra::test::DiagnosticLines gDiagnostics;
// The factory is a plain function and can carry no state, so it hands out the global object, whose
// lines the test can then read.
int MakeLineLog(ISupport*, const zqID&, const zqID& iid, void** out) { return gDiagnostics.QueryInterface(iid, out); }

// A batch whose file rows the database refuses (their table gone for a
// while) is not committed with its transmission row alone: every row of it
// waits in the pending journal and lands, each once and before the newer
// rows, when the database takes rows again.
TEST_F(ReceptionLogTest, RowsTheDatabaseRefusesWaitAndLandOnceAtTheNextChance) {
  // The fixture's recorder_ was made before this registration, so the test creates its own
  // recorder after it.
  Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeLineLog, true, true);
  gDiagnostics.lines.clear();
  IReceptionRecorder* recorder = Create<IReceptionRecorder>();
  ASSERT_NE(recorder, nullptr);
  IReceptionBatch* batch = nullptr;
  ASSERT_EQ(recorder->QueryInterface(IReceptionBatch::IID, reinterpret_cast<void**>(&batch)), REP_OK);
  // Its connection open (and the tables made) first.
  ASSERT_EQ(recorder->RecordTransmission(4, 2, "Before", "/recv/b.txt", kT0, kT0, kT0), 0);
  // Only the file table goes. Transmissions would still take its row of the batch, which is how a
  // batch could land by half.
  test::RunReceiveSql("ALTER TABLE ReceivedFiles RENAME TO HeldAway");
  ASSERT_EQ(batch->BeginRecords(), 0);
  recorder->RecordTransmission(5, 2, "Tree", "/recv/t/a.txt", kT0, kT0, kT0 + 5);
  recorder->RecordFile(5, 2, "/recv/t/a.txt", 0, kT0, kT0 + 5);
  recorder->RecordFile(5, 2, "/recv/t/b.txt", 0, kT0, kT0 + 5);
  EXPECT_EQ(batch->EndRecords(), 1) << "the rows are kept for later";
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions WHERE TransID = 5"), 0)
      << "a batch with a failed row was committed";
  // Rows that come while others wait join them, in their order.
  EXPECT_EQ(recorder->RecordTransmission(5, 3, "Tree", "/recv/t/a.txt", kT0, kT0, kT0 + 9), 1);
  // Four rows wait now: the three of the batch and the later state of transmission 5. That one was
  // kept although its own table would take it, since it must not overtake the older row.
  EXPECT_TRUE(std::filesystem::exists(PendingJournalPath()));
  ASSERT_EQ(gDiagnostics.lines.size(), 1u) << "one line when the rows start to wait";
  // The database's reason names the table, in the letter case of its product.
  std::string reason = gDiagnostics.lines[0];
  // The character goes through unsigned char because tolower is undefined for negative values
  // other than EOF.
  std::transform(reason.begin(), reason.end(), reason.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(reason.find("receivedfiles"), std::string::npos) << "the database's reason: " << gDiagnostics.lines[0];

  test::RunReceiveSql("ALTER TABLE HeldAway RENAME TO ReceivedFiles");
  // The four waiting rows are written first and this one after them, so it answers 0 again.
  EXPECT_EQ(recorder->RecordTransmission(6, 2, "Next", "/recv/n.txt", kT0, kT0, kT0 + 7), 0);
  EXPECT_FALSE(std::filesystem::exists(PendingJournalPath()));
  EXPECT_EQ(test::ReceiveSqlInt("SELECT Status FROM Transmissions WHERE TransID = 5"), 3) << "the later row last";
  // Transmissions 4, 5 and 6: the two waiting rows of 5 became one, with status 3 written over 2.
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions"), 3);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles WHERE TransID = 5"), 2);
  ASSERT_EQ(gDiagnostics.lines.size(), 2u) << "one line when they are written";
  EXPECT_NE(gDiagnostics.lines[1].find("4 waiting rows written"), std::string::npos) << gDiagnostics.lines[1];
  // Written once: the next rows find nothing waiting.
  EXPECT_EQ(recorder->RecordFile(6, 2, "/recv/n.txt", 0, kT0, kT0 + 7), 0);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles"), 3);
  EXPECT_EQ(gDiagnostics.lines.size(), 2u);
  batch->Release();
  recorder->Release();
}

TEST(PendingRows, EveryRowReadsBackAsItWasWrittenAndNothingElseIsARow) {
  PendingRow t{PendingRow::kTransmission, 0xFFFFFFFF, 3, "name\twith\ttabs\n", "/recv/\xff", 1, 2, 3};
  // The explicit length keeps the zero byte: a, tab, b, newline, c, zero and d make 7. Tab and
  // newline also separate fields and lines in the journal, so they must not appear there as they
  // are.
  t.name = std::string("a\tb\nc\0d", 7);
  PendingRow f{PendingRow::kFile, 7, 2, "/recv/f\nx", "", 0, 10, 20};
  // An announcement row carries 16 raw bytes as its name, the size of the id that
  // RecordAnnouncement takes.
  PendingRow a{PendingRow::kAnnouncement, 0, 0, std::string(16, '\x01'), "", 0, 0, 0};
  // Damaged lines stand between good ones, so the rows after them show that a bad line costs only
  // itself.
  const std::string text = PendingLine(t) + "T\t1\t2\n" + PendingLine(f) + "Z\tzz\n" + PendingLine(a) + "F\t1\t2";
  std::size_t skipped = 0;
  EXPECT_EQ(ParsePendingRows(text, &skipped), (std::vector<PendingRow>{t, f, a}));
  EXPECT_EQ(skipped, 3u) << "a short row, an unknown kind and a last line cut short";
  PendingRow row;
  // Near misses: 6g where the name stands, a negative id, an announcement with only 0102, and a
  // file row with x after its last field.
  for (const char* bad : {"T\t1\t2\t6g\t\t1\t2\t3", "F\t-1\t2\t\t1\t2", "A\t0102", "F\t1\t2\t\t1\t2\tx"}) {
    EXPECT_FALSE(ParsePendingLine(bad, row)) << bad;
  }
}

TEST_F(ReceptionLogTest, TextsAreStoredAsGivenAndIdsKeepAllThirtyTwoBits) {
  // Pasted into a statement, the first quote would end the literal and the rest would run as SQL.
  // Read back unchanged, the name was taken as data.
  const std::string name = "x'); DELETE FROM Transmissions; -- \"quoted\" \xc3\xa9";
  ASSERT_EQ(recorder_->RecordTransmission(0xFFFFFFF0u, 2, name.c_str(), nullptr, 0, kT0, kT0), 0);
  ASSERT_EQ(recorder_->RecordTransmission(1, 2, "other", "", kT0, kT0, kT0), 0);
  // The viewer reads the id column as signed 32 bits: the same bits.
  EXPECT_EQ(test::ReceiveSqlInt("SELECT TransID FROM Transmissions WHERE Name <> 'other'"), -16);
  DataValue info = Empty(bt_map);
  ASSERT_EQ(log_->GetTransmissionInfo(0xFFFFFFF0, &info), 1);
  EXPECT_EQ(TextAt(info, "Name"), name);
  EXPECT_EQ(TextAt(info, "MainFilePath"), "");
  EXPECT_EQ(IntAt(info, "TxStart"), 0);  // none recorded
  DataValue all = Empty(bt_array);
  const DataValue no_keys = Empty(bt_map);
  ASSERT_EQ(log_->QueryTransmissions(&no_keys, &all), 1);
  // Ordered by the signed column, the large id would come first, as -16 before 1.
  EXPECT_EQ(Ids(all), (std::vector<std::int64_t>{1, 0xFFFFFFF0}));
}

TEST_F(ReceptionLogTest, QueryTransmissionsByEveryKey) {
  RecordThree();
  const std::int64_t mid = ScriptTimeFromSeconds(kT0 + 200);
  // A result of 1 with no ids is a valid query that matched nothing; 0 is a query refused for its
  // key or its value's type, and the array then stays empty.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, DataValue>> params;
    int result;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"no key: every transmission", {}, 1, {7, 8, 9}},
      {"status", {{"Status", DataValue(2)}}, 1, {7, 9}},
      {"name", {{"Name", DataValue("News")}}, 1, {7, 9}},
      {"name is exact", {{"Name", DataValue("news")}}, 1, {}},
      {"since a time int", {{"Since", DataValue(mid)}}, 1, {8, 9}},
      {"until a time int", {{"Until", DataValue(mid)}}, 1, {7, 8}},
      {"keys together", {{"Since", DataValue(mid)}, {"Status", DataValue(1)}}, 1, {8}},
      {"unknown key", {{"Station", DataValue(1)}}, 0, {}},
      {"status as text", {{"Status", DataValue("2")}}, 0, {}},
      {"name as int", {{"Name", DataValue(3)}}, 0, {}},
      {"since not a time", {{"Since", DataValue("not a time")}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataValue params = Empty(bt_map);
    for (const auto& [key, value] : c.params) params.SetAt(key, value);
    DataValue result = Empty(bt_array);
    EXPECT_EQ(log_->QueryTransmissions(&params, &result), c.result);
    EXPECT_EQ(Ids(result), c.ids);
  }
  DataValue result = Empty(bt_array);
  EXPECT_EQ(log_->QueryTransmissions(nullptr, &result), 0);
  EXPECT_EQ(log_->QueryTransmissions(&result, &result), 0);  // an array is no map
}

TEST_F(ReceptionLogTest, DeleteTransmissionEntriesTakesTheirFilesAlongAllOrNothing) {
  RecordThree();
  // The cases run in order on one database, so the counts left carry over. In the first two, the
  // valid 7 stands before the bad element: three rows left show that it was not deleted on the
  // way. The last takes 7 and 8 with their three files and leaves only transmission 9.
  struct Case {
    const char* name;
    std::vector<DataValue> ids;
    int result;
    std::int64_t transmissions_left, files_left;
  } cases[] = {
      {"a text element deletes nothing", {DataValue(7), DataValue("8")}, 0, 3, 3},
      {"a negative id deletes nothing", {DataValue(7), DataValue(-1)}, 0, 3, 3},
      {"unknown ids are no failure", {DataValue(100)}, 1, 3, 3},
      {"two transmissions and their files", {DataValue(7), DataValue(8)}, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataValue ids = Empty(bt_array);
    for (const DataValue& id : c.ids) ids.Add(id);
    EXPECT_EQ(log_->DeleteTransmissionEntries(&ids), c.result);
    EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions"), c.transmissions_left);
    EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles"), c.files_left);
  }
  // The plain number 9 is the id of the transmission still there, yet it is refused and not read
  // as a list of one.
  DataValue not_array(9);
  EXPECT_EQ(log_->DeleteTransmissionEntries(&not_array), 0);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions"), 1);
}

TEST_F(ReceptionLogTest, DeleteFileEntryTakesOnlyThatPath) {
  RecordThree();
  // A path that matches no row still answers 1; only the count shows that nothing went.
  EXPECT_EQ(log_->DeleteFileEntry("/recv/news/A.txt"), 1);  // paths count their case
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles"), 3);
  EXPECT_EQ(log_->DeleteFileEntry("/recv/news/a.txt"), 1);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles"), 2);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles WHERE FilePath = '/recv/news/a.txt'"), 0);
  // Transmission 7 keeps its row although one of its files is gone from the log.
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions"), 3);
  EXPECT_EQ(log_->DeleteFileEntry(nullptr), 0);
}

TEST_F(ReceptionLogTest, RecordAnnouncementCountsReceptionsOfAnAnnouncedItem) {
  test::RunReceiveSql(
      "INSERT INTO SelectiveReception (GUID, Name, Type, Ignore, RecvCount) "
      "VALUES ('{0A1B2C3D-0000-1111-2222-33334444AAAA}', 'x\\a', 2, 0, 0)");
  // The same id as the text in the row above: its last two groups, 2222 and 33334444AAAA, are the
  // eight bytes of the array.
  const zqID announced = {0x0A1B2C3D, 0x0000, 0x1111, {0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0xAA, 0xAA}};
  const zqID unknown = {0x0A1B2C3E, 0, 0, {0}};
  EXPECT_EQ(recorder_->RecordAnnouncement(&announced, 2), 0);
  EXPECT_EQ(recorder_->RecordAnnouncement(&announced, 3), 0);
  // An id without a row is no failure, but it gets no row either. The count of 2 comes from the
  // two calls before, whose statuses differ.
  EXPECT_EQ(recorder_->RecordAnnouncement(&unknown, 2), 0);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT RecvCount FROM SelectiveReception"), 2);
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM SelectiveReception"), 1);  // none added
  EXPECT_EQ(recorder_->RecordAnnouncement(nullptr, 2), -1);
}

TEST_F(ReceptionLogTest, ServesBothInterfacesAsOneObjectAndUnloadsWhenReleased) {
  void* as_support = nullptr;
  void* as_log = nullptr;
  // Starts non-null, so the null check below proves that a refused QueryInterface clears the
  // pointer.
  void* other = &other;
  ASSERT_EQ(recorder_->QueryInterface(ISupport::IID, &as_support), REP_OK);
  ASSERT_EQ(recorder_->QueryInterface(IReceptionLog::IID, &as_log), REP_OK);
  EXPECT_EQ(as_support, static_cast<void*>(recorder_));
  EXPECT_EQ(recorder_->QueryInterface(zqID{0x12345678, 1, 2, {3}}, &other), REP_E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // One count for the object, whichever table it was taken through.
  EXPECT_EQ(static_cast<IReceptionLog*>(as_log)->Release(), 2);
  EXPECT_EQ(static_cast<ISupport*>(as_support)->Release(), 1);
  recorder_->Release();
  // Set to null so that TearDown does not release it a second time.
  recorder_ = nullptr;
  log_->Release();
  log_ = nullptr;
  // Both objects have to be gone by now, as a module with live objects stays loaded.
  Repository::FreeLibraries();
  // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process, so
  // null means it was unloaded.
  EXPECT_EQ(dlopen(test::BuiltFile("ReceptionLog.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
