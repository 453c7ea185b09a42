// The acknowledgement step: the report file byte for byte, its name, when a
// report is made and when it is sent, and step data it refuses.
#include "receiver/steps/ack_step.h"

#include "component/logger.h"
#include "component/return_link.h"
#include "component/system_info.h"
#include "component/tests/repository_home.h"
#include "platform/registry.h"
#include "receiver/steps/ack_report.h"
#include "receiver/core/file_time.h"
#include "receiver/core/tagged_list.h"
#include "receiver/steps/tests/step_tree.h"
#include "test_support/text_files.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace tovra;
using namespace receivertest;
namespace fs = std::filesystem;

namespace {

// UseLink writes this id in its text form, where each of the eight trailing bytes 4 becomes 04.
// The two have to stay in step, or the link named in the registry is not the one registered.
constexpr zqID kFakeLink = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// What the fake link was asked, in call order, together with the one answer that a test chooses
// for it.
struct LinkCalls {
  std::vector<std::string> folders;  // "server|options" asked, "null" for none
  std::vector<std::uint64_t> scheduled;
  std::vector<zqID> sessions;
  std::string folder;  // what the link gives
};
// The fakes are created through factories and the tests hold no pointer to them, so they report
// through globals, which SetUp clears.
LinkCalls gLink;
std::vector<std::string> gErrors;

class FakeLink final : public Component<FakeLink, IReturnLink> {
 public:
  // A null server is logged as plain "null" whatever the options are, and a server with null
  // options as "srv|null". An empty text therefore stays distinct from an absent one.
  int GetReportDirectory(const zqID* session, const char* server, const char* options, char* folder,
                         int size) override {
    gLink.sessions.push_back(*session);
    gLink.folders.push_back(server ? std::string(server) + "|" + (options ? options : "null") : "null");
    std::snprintf(folder, static_cast<std::size_t>(size), "%s", gLink.folder.c_str());
    return 0;
  }
  // Only the time is kept. A time of 0 is logged like any other, and it is what the step passes
  // when it has neither delay nor spread.
  int ScheduleReport(const zqID*, const std::uint64_t* when, int) override {
    gLink.scheduled.push_back(*when);
    return 0;
  }
};

std::pair<std::uint32_t, std::uint32_t> gStation;  // the station ids SystemInfo answers

class FakeSystemInfo final : public Component<FakeSystemInfo, ISystemInfo2> {
 public:
  // Just the two station ids are answered, key 0 with the first and kSecondStationKey with the
  // second. Other questions fail, so a step that asked for something else would not get a
  // plausible number.
  int GetValue(std::uint32_t tag, std::uint32_t key, int* out) override {
    if (tag != kStationIdTag || !out) return REP_E_FAIL;
    if (key != 0 && key != kSecondStationKey) return REP_E_FAIL;
    *out = static_cast<int>(key == 0 ? gStation.first : gStation.second);
    return REP_OK;
  }
};

class FakeLogger final : public Component<FakeLogger, ILogger> {
 public:
  // Texts below error level are dropped, so tests can compare gErrors exactly without being upset
  // by informational messages.
  int Log(int type, int, std::uint32_t, int, const char* text) override {
    if (type == EVENTLOG_ERROR_TYPE) gErrors.emplace_back(text ? text : "");
    return 1;
  }
};

template <class T>
int Make(ISupport*, const zqID&, const zqID& iid, void** out) {
  return CreateModuleObject<T>(iid, out);
}

// The expected report, record by record.
class Expected {
 public:
  // The report opens with four fixed bytes. Each record after them is a tag, a length and the
  // data, with both numbers four bytes wide and lowest byte first.
  Expected() { bytes_ = B("PMQZ"); }
  Expected& U32(std::uint32_t tag, std::uint32_t v) { return Record(tag, Le(v, 4)); }
  Expected& U64(std::uint32_t tag, std::uint64_t v) { return Record(tag, Le(v, 8)); }
  // The closing NUL is part of the data and counts in the length: "News" is stored with length 5.
  Expected& Text(std::uint32_t tag, const std::string& s) {
    Bytes b = B(s);
    b.push_back(0);
    return Record(tag, b);
  }
  Expected& Record(std::uint32_t tag, const Bytes& data) {
    Append(Le(tag, 4));
    Append(Le(data.size(), 4));
    Append(data);
    return *this;
  }
  // Four zero bytes end the report. They go onto a copy, so the object itself can still take
  // further records.
  Bytes End() const {
    Bytes out = bytes_;
    out.insert(out.end(), 4, 0);
    return out;
  }

 private:
  // Lowest byte first whatever the machine's own order: Le(0x0102, 4) gives 02 01 00 00.
  static Bytes Le(std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
  }
  void Append(const Bytes& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  Bytes bytes_;
};

// A file that cannot be opened reads as no bytes, which shows up as a mismatch against an expected
// report, since that holds at least its opening and closing bytes.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A four-byte step-data value, lowest byte first, such as the contents of an ACK_When entry.
Bytes Entry(std::uint32_t v) {
  Bytes b(4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// Twelve bytes: a leading 1, the delay and the spread, the last two in seconds. One byte fewer and
// the step treats the timing as absent.
Bytes Timing(std::uint32_t delay, std::uint32_t spread) {
  Bytes b = Entry(1), d = Entry(delay), s = Entry(spread);
  b.insert(b.end(), d.begin(), d.end());
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Entries are written in the order given, so a test controls the layout of the list.
Bytes StepData(const std::vector<std::pair<std::uint16_t, Bytes>>& entries) {
  TaggedListWriter w;
  for (const auto& [id, data] : entries) w.Add(id, data);
  return w.Bytes();
}

// A transmission {7, 8, 9, 10} of one file as the ack step meets it.
class AckTest : public test::RepositoryHome {
 protected:
  // The factories are registered after the base class has set up its home, and the outbox path is
  // built from that home, so reports stay inside the test's own directory.
  void SetUp() override {
    RepositoryHome::SetUp();
    gLink = {};
    gErrors.clear();
    gLink.folder = home_.home() + "/outbox";
    Repository::RegisterFactoryDirect(kFakeLink, "test", &Make<FakeLink>, true, true);
    Repository::RegisterFactoryDirect(CLSID_Logger, "test", &Make<FakeLogger>, true, true);
    Repository::RegisterFactoryDirect(CLSID_SystemInfo, "test", &Make<FakeSystemInfo>, true, true);
    UseLink(true);
  }

  // The step finds its link through this registry value. "none" is not a class id, which leaves
  // the step without a link although the factory stays registered.
  void UseLink(bool on) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kFileBasedReturnLinkKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("CurrentCID", on ? "{11111111-2222-3333-0404-040404040404}" : "none"), ERROR_SUCCESS);
  }
  void DefaultFolder(const std::string& folder) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kAckKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("DefaultReportDir", folder), ERROR_SUCCESS);
  }

  // A tree of transmission 7 with key words {7, 8, 9, 10} and `files`
  // files, the first with virtual path "/news/a.txt".
  StepTree& Transmission(std::int32_t status, int files = 1) {
    // Each call replaces the tree, so a reference returned by an earlier call is no longer valid
    // after this line.
    tree_ = std::make_unique<StepTree>(status, 7);
    TransmissionKeyRecord key{7, 8, 9, 10};
    tree_->tree().Set(nullptr, TI_TransmissionKey, RecordBytes(key));
    for (int i = 0; i < files; ++i) tree_->Add({status, "/recv/a.txt", "/temp/a"});
    ReceivedFileRecord* r = FileRecordOf(tree_->get(), tree_->FileNode(0));
    r->virtual_path = "/news/a.txt";
    // More than 32 bits, with five different bytes, so a size cut short or stored in the wrong
    // order changes the report.
    r->size = 0x0102030405ull;
    TransmissionStatusRecord* s = StatusRecordOf(tree_->get());
    // Both counts exceed 32 bits with a different low half: the report carries 5 and 3 in its
    // narrow records and the full values in its wide ones.
    s->packets = 0x100000005ull;
    s->lost = 0x200000003ull;
    s->reception_start = FileTimeOfSeconds(1700000100);
    s->reception_stop = FileTimeOfSeconds(1700000200);
    return *tree_;
  }

  // Empty data is passed as a null pointer with length 0, which is how the step sees a request
  // without any step data.
  int Run(const Bytes& data) {
    return RunStep<AckStep>(tree_->get(), nullptr, data.empty() ? nullptr : data.data(),
                            static_cast<std::int32_t>(data.size()));
  }

  // The name takes the key words in the order third, second, first, fourth, so {7, 8, 9, 10}
  // becomes 9.8.7.10.
  std::string ReportPath() const { return gLink.folder + "/9.8.7.10"; }

  // The report's records up to the file size, for a status.
  static Expected Head(std::uint32_t result) {
    Expected e;
    // The four key words differ, so each tag shows which word it carries: 20 has the fourth, 100
    // the second, 101 the third and 21 the first.
    e.U32(20, 10).U32(100, 8).U32(101, 9).U32(21, 7).U32(23, result);
    // Tags 26 and 27 keep only the low 32 bits of the packet counts, while 102 and 103 repeat them
    // in full.
    e.U32(26, 5).U32(27, 3).U64(102, 0x100000005ull).U64(103, 0x200000003ull);
    // The times go out as local seconds, so the expected values are run through the same
    // conversion instead of being written as fixed numbers that would hold in one time zone only.
    e.U32(24, LocalSeconds(FileTimeOfSeconds(1700000100))).U32(25, LocalSeconds(FileTimeOfSeconds(1700000200)));
    return e.U64(32, 0x0102030405ull);
  }

  std::unique_ptr<StepTree> tree_;
};

TEST_F(AckTest, ReportOfAPlainFileEndsWithItsVirtualPath) {
  Transmission(RS_Complete);
  ASSERT_EQ(Run({}), 0);
  EXPECT_EQ(ReadBytes(ReportPath()), Head(1).Text(29, "/news/a.txt").End());
}

// The optional records follow the virtual path in a fixed order that is not the order of their
// tags: 50 comes before 33. The comparison is by bytes, so swapping them fails.
TEST_F(AckTest, ReportCarriesPublicationCodesAndBitmapInThatOrder) {
  StepTree& t = Transmission(RS_Incomplete);
  SetTextRecord(t.get(), TI_PublicationName, "News");
  t.tree().Set(t.FileNode(0), TI_Codes, {0x81, 1, 2, 3, 4});
  t.tree().Set(t.FileNode(0), TI_PacketBitmap, {0xF0, 0x80});
  ASSERT_EQ(Run({}), 0);
  EXPECT_EQ(ReadBytes(ReportPath()), Head(4)
                                         .Text(29, "/news/a.txt")
                                         .Text(31, "News")
                                         .Record(50, {0x81, 1, 2, 3, 4})
                                         .Record(33, {0xF0, 0x80})
                                         .End());
}

// Statuses outside the known set, here 9 and -1, are reported as 12, the same result as RS_None.
TEST_F(AckTest, ReceptionResultFollowsTheStatus) {
  const std::pair<std::int32_t, std::uint32_t> rows[] = {{RS_None, 12}, {RS_Incomplete, 4}, {RS_Complete, 1},
                                                         {RS_Repaired, 15}, {RS_AlreadyPresent, 16},
                                                         {RS_KeptNewer, 17}, {9, 12}, {-1, 12}};
  for (const auto& [status, result] : rows) {
    SCOPED_TRACE(status);
    Transmission(status);
    ASSERT_EQ(Run({}), 0);
    EXPECT_EQ(ReadBytes(ReportPath()), Head(result).Text(29, "/news/a.txt").End());
  }
}

// A folder with and without its trailing slash must give the same path. The default folder below
// ends in a slash to check this through the step as well.
TEST_F(AckTest, ReportIsNamedByTheKeyWordsWithOneSeparator) {
  TransmissionKeyRecord key{7, 8, 9, 10};
  EXPECT_EQ(AckReportPath("/acks/", key), "/acks/9.8.7.10");
  EXPECT_EQ(AckReportPath("/acks", key), "/acks/9.8.7.10");
  UseLink(false);
  DefaultFolder(home_.home() + "/default/");
  Transmission(RS_Complete);
  // The report is written to the default folder before the missing link makes the step fail, so
  // the answer is -1 although the file exists.
  EXPECT_EQ(Run({}), -1) << "nothing can be scheduled without a return link";
  EXPECT_TRUE(fs::exists(home_.home() + "/default/9.8.7.10"));
  EXPECT_EQ(gLink.scheduled.size(), 0u);
}

// One request and what should come of it. An unset `when` means the step gets no data at all,
// which differs from an entry holding a number.
struct WhenCase {
  const char* name;
  std::optional<std::uint32_t> when;
  std::int32_t status;
  int files;
  bool report;
  int answer;
  bool scheduled;
};

class AckWhen : public AckTest, public ::testing::WithParamInterface<WhenCase> {};

// Making a report and scheduling are checked separately, because a run that was not asked for a
// report still schedules with the link and answers 0.
TEST_P(AckWhen, MakesTheReportTheSenderAskedFor) {
  const WhenCase& c = GetParam();
  Transmission(c.status, c.files);
  EXPECT_EQ(Run(c.when ? StepData({{ACK_When, Entry(*c.when)}}) : Bytes{}), c.answer);
  EXPECT_EQ(fs::exists(ReportPath()), c.report);
  EXPECT_EQ(gLink.scheduled.size(), c.scheduled ? 1u : 0u);
}

// The request values act as bits: 2 covers both incomplete and nothing received, 4 already present
// and 8 kept newer, while 1 or no entry asks for a report even of a complete transmission. A
// report can describe one file only, so two files fail with -1 when a report is due but pass when
// it is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, AckWhen,
    ::testing::Values(WhenCase{"NoWhenAlways", std::nullopt, RS_Complete, 1, true, 0, true},
                      WhenCase{"IncompleteOnlyForAComplete", 2, RS_Complete, 1, false, 0, true},
                      WhenCase{"IncompleteOnlyForAnIncomplete", 2, RS_Incomplete, 1, true, 0, true},
                      WhenCase{"IncompleteOnlyForNothing", 2, RS_None, 1, true, 0, true},
                      WhenCase{"AlreadyPresent", 4, RS_AlreadyPresent, 1, true, 0, true},
                      WhenCase{"KeptNewer", 8, RS_KeptNewer, 1, true, 0, true},
                      WhenCase{"KeptNewerNotAsked", 4, RS_KeptNewer, 1, false, 0, true},
                      WhenCase{"AlwaysWithTwoFiles", 1, RS_Complete, 2, false, -1, false},
                      WhenCase{"NotAskedWithTwoFiles", 2, RS_Complete, 2, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AckTest, SchedulesAtTheDelayAndWithinTheSpread) {
  Transmission(RS_Complete);
  const struct {
    const char* name;
    Bytes data;
    std::uint64_t delay, spread;
  } cases[] = {
      {"no timing", {}, 0, 0},
      {"delay 60", StepData({{ACK_Timing, Timing(60, 0)}}), 60, 0},
      {"delay 60 spread 30", StepData({{ACK_Timing, Timing(60, 30)}}), 60, 30},
      {"timing of 11 bytes", StepData({{ACK_Timing, Bytes(11, 1)}}), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gLink.scheduled.clear();
    // The step reads the clock somewhere between these two readings, so they bound the time it can
    // have started from.
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    ASSERT_EQ(Run(c.data), 0);
    const auto after = static_cast<std::uint64_t>(std::time(nullptr));
    ASSERT_EQ(gLink.scheduled.size(), 1u);
    const std::uint64_t when = gLink.scheduled[0];
    // With neither delay nor spread the link is given 0, not the current time.
    if (c.delay == 0 && c.spread == 0) {
      EXPECT_EQ(when, 0u);
      continue;
    }
    // The schedule is built from whole seconds, so no fraction may be left over in file-time
    // units.
    EXPECT_EQ(when % kFileTimeUnitsPerSecond, 0u);
    EXPECT_GE(when, FileTimeOfSeconds(before + c.delay));
    // The draw itself is not known here, so the latest allowed time adds the whole spread to the
    // later clock reading.
    EXPECT_LE(when, FileTimeOfSeconds(after + c.delay + c.spread));
  }
}

// The result is spread * draw / 32767, rounded to the nearest second. A spread of 2 gives 0 at
// draw 8191 (0.49997) and 1 at 8192 (0.50003). The row with 0xFFFFFFFF needs a product wider than
// 32 bits, and its largest draw must reach the whole spread exactly.
TEST_F(AckTest, SpreadScalesTheDrawOverItsWholeRange) {
  const struct {
    std::uint32_t spread, draw;
    std::uint64_t seconds;
  } rows[] = {{100, 0, 0}, {100, 32767, 100}, {100, 16384, 50}, {2, 8191, 0}, {2, 8192, 1},
              {0xFFFFFFFF, 32767, 0xFFFFFFFF}, {1, 16383, 0}, {1, 16384, 1}};
  for (const auto& r : rows) {
    EXPECT_EQ(AckSpreadSeconds(r.spread, r.draw), r.seconds) << r.spread << " " << r.draw;
  }
  // The delay is added in full and the spread on top: 1000 + 60 + 0 is 1060, and with the largest
  // draw of a 100-second spread it is 1160.
  EXPECT_EQ(AckScheduleTime(1000, AckTiming{60, 0}, 32767), FileTimeOfSeconds(1060));
  EXPECT_EQ(AckScheduleTime(1000, AckTiming{60, 100}, 32767), FileTimeOfSeconds(1160));
}

// The spread is only as wide as the draws: over the seconds of one station,
// and over the stations of one second, every sixteenth of 0 .. 32767 is
// drawn, and nothing beyond it.
TEST_F(AckTest, DrawsSpanTheWholeRangeAndNoMore) {
  constexpr std::uint64_t kSecond = 1700000000;
  // 2048 draws to a part, so 0 falls in part 0 and 32767 in part 15. A part numbered 16 would need
  // a draw of at least 32768.
  constexpr std::uint32_t kSixteenth = 32768 / 16;
  const struct {
    const char* name;
    std::uint32_t (*draw)(std::uint32_t i);
  } rows[] = {
      {"one station, second after second",
       [](std::uint32_t i) { return AckSpreadDraw(5, 0, kSecond + i, 0); }},
      {"station after station, in one second", [](std::uint32_t i) { return AckSpreadDraw(i, 0, kSecond, 0); }},
      {"second station after second station, salted",
       [](std::uint32_t i) { return AckSpreadDraw(5, i, kSecond, 0x9E3779B97F4A7C15ull); }},
  };
  for (const auto& row : rows) {
    std::set<std::uint32_t> sixteenths;
    // 1024 draws average 64 to each part, so an even draw leaves none empty. The inputs are fixed,
    // so the outcome is the same on every run.
    for (std::uint32_t i = 0; i < 1024; ++i) sixteenths.insert(row.draw(i) / kSixteenth);
    EXPECT_EQ(sixteenths.size(), 16u) << row.name << ": a part of the range is never drawn";
    EXPECT_LT(*sixteenths.rbegin(), 16u) << row.name << ": a draw past 32767";
  }
}

// Stations that finish in the same second must not all report at once: the
// spread is there to keep their reports apart.
TEST_F(AckTest, StationsFinishingInOneSecondDrawApartWithinTheSpread) {
  // Each draw worked out apart from the code: with f the splitmix64
  // finalizer and ids the station in the high 32 bits, the second station in
  // the low, the top 15 bits of f(ids ^ f(second ^ f(salt))).
  const struct {
    // The rows include neighbouring ids, the same pair swapped and both extremes. {1, 0} and {0,
    // 1} draw 8786 and 8397, so the two ids are not interchangeable.
    std::uint32_t station, second_station, draw;
  } stations[] = {{0, 0, 3643},     {1, 0, 8786},    {2, 0, 2810},   {0, 1, 8397},
                  {1, 1, 11736},    {100, 7, 15679}, {101, 7, 6932}, {0xFFFFFFFF, 0xFFFFFFFF, 9621}};
  const std::uint64_t second = 1700000000;
  std::set<std::uint32_t> draws;
  for (const auto& [station, second_station, expected] : stations) {
    const std::uint32_t draw = AckSpreadDraw(station, second_station, second, 0);
    EXPECT_EQ(draw, expected) << station << "/" << second_station;
    draws.insert(draw);
    // A delay of 20 and a spread of 600 must keep each station between 20 and 620 seconds after
    // the finish, whatever it drew.
    const std::uint64_t when = AckScheduleTime(second, AckTiming{20, 600}, draw);
    EXPECT_GE(when, FileTimeOfSeconds(second + 20));
    EXPECT_LE(when, FileTimeOfSeconds(second + 20 + 600));
  }
  EXPECT_EQ(draws.size(), std::size(stations)) << "two stations drew the same delay in one second";
  EXPECT_NE(AckSpreadDraw(5, 0, second, 0), AckSpreadDraw(5, 0, second, 1)) << "the process's salt is mixed in";
}

// The step itself takes the station's ids from SystemInfo.
TEST_F(AckTest, TheStepsSpreadDependsOnTheStation) {
  Transmission(RS_Complete);
  // With no delay and this wide a spread, neighbouring draws lie about 65538 seconds apart
  // (0x7FFFFFFF / 32767), so two different draws cannot round to the same time.
  const Bytes data = StepData({{ACK_Timing, Timing(0, 0x7FFFFFFF)}});
  std::uint64_t first = 0, second = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {  // both runs in one second
    const std::time_t before = std::time(nullptr);
    gLink.scheduled.clear();
    gStation = {40, 2};
    ASSERT_EQ(Run(data), 0);
    gStation = {41, 2};
    ASSERT_EQ(Run(data), 0);
    // If the clock moved on, the two times could differ for that reason alone, so the pair is
    // thrown away and tried again.
    if (std::time(nullptr) != before) continue;
    ASSERT_EQ(gLink.scheduled.size(), 2u);
    first = gLink.scheduled[0];
    second = gLink.scheduled[1];
    break;
  }
  // `first` is still 0 when none of the five attempts stayed within one second, and then there is
  // nothing to compare.
  ASSERT_NE(first, 0u);
  EXPECT_NE(first, second);
}

// What the delivery after the report reads: whether a report that says
// "received" has gone out.
TEST_F(AckTest, AReportOfAReceivedTransmissionIsMarkedInTheTree) {
  // Marked only when the status says received, complete or repaired, and a link was there to take
  // the report. An already present transmission is reported but not marked.
  const struct {
    std::int32_t status;
    bool link;
    bool marked;
  } rows[] = {{RS_Complete, true, true},   {RS_Repaired, true, true},        {RS_Incomplete, true, false},
              {RS_None, true, false},      {RS_AlreadyPresent, true, false}, {RS_Complete, false, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.status << (r.link ? " with" : " without") << " a return link");
    UseLink(r.link);
    // With a default folder the row without a link still gets its report written, which shows that
    // writing the file alone does not set the mark.
    DefaultFolder(home_.home() + "/default");
    StepTree& t = Transmission(r.status);
    // The answer is left unchecked because the row without a link gives -1 and the others 0.
    Run({});
    // The mark is a record without data. The tree answers the text "missing" for an absent record,
    // so empty bytes mean that it is present.
    EXPECT_EQ(t.tree().Get(nullptr, TI_ReportedComplete) == Bytes{}, r.marked);
  }
  // Not asked for in this case: no report, so nothing went out.
  UseLink(true);
  StepTree& t = Transmission(RS_Complete);
  ASSERT_EQ(Run(StepData({{ACK_When, Entry(2)}})), 0);
  EXPECT_EQ(t.tree().Get(nullptr, TI_ReportedComplete), B("missing"));
}

TEST_F(AckTest, HandsTheDestinationAndSessionToTheReturnLink) {
  const zqID session = {0xA1A2A3A4, 0xB1B2, 0xC1C2, {1, 2, 3, 4, 5, 6, 7, 8}};
  const Bytes session_bytes = RecordBytes(session);
  // A destination is four bytes of flags followed by two NUL-terminated texts. Bit 1 lets the
  // server through and bit 2 the options; a text whose bit is clear reaches the link as empty,
  // although it is present in the data.
  const struct {
    const char* name;
    Bytes data;
    const char* asked;
  } cases[] = {
      {"no destination", StepData({{ACK_Session, session_bytes}}), "null"},
      {"both", StepData({{ACK_Session, session_bytes}, {ACK_Destination, B(std::string("\x03\0\0\0srv\0opt\0", 12))}}),
       "srv|opt"},
      {"server only", StepData({{ACK_Session, session_bytes}, {ACK_Destination, B(std::string("\x01\0\0\0srv\0opt\0", 12))}}),
       "srv|"},
      {"options only", StepData({{ACK_Session, session_bytes}, {ACK_Destination, B(std::string("\x02\0\0\0srv\0opt\0", 12))}}),
       "|opt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The logs start afresh for each case, so exactly one folder request and one session are
    // expected. This also clears the folder, which has to be set again.
    gLink = {};
    gLink.folder = home_.home() + "/outbox";
    Transmission(RS_Complete);
    ASSERT_EQ(Run(c.data), 0);
    EXPECT_EQ(gLink.folders, std::vector<std::string>{c.asked});
    ASSERT_EQ(gLink.sessions.size(), 1u);
    EXPECT_EQ(gLink.sessions[0], session);
  }
  EXPECT_EQ(gErrors, std::vector<std::string>{});
}

// A malformed request is refused as a whole, even if its first text is sound, as in the second
// case. Flags that promise texts which do not follow, and a byte left over behind the last entry,
// are refused too.
TEST_F(AckTest, RefusesStepDataWhoseTextsLackTheirNul) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"server without NUL", StepData({{ACK_Destination, B(std::string("\x01\0\0\0srv", 7))}})},
      {"options without NUL", StepData({{ACK_Destination, B(std::string("\x03\0\0\0srv\0opt", 11))}})},
      {"flags only", StepData({{ACK_Destination, Entry(3)}})},
      {"shorter than its flags", StepData({{ACK_Destination, Bytes(3, 0)}})},
      {"list longer than its entries", B(std::string("\x01\0\0\0\xa3\x0f\x04\0\x01\0\0\0X", 13))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gErrors.clear();
    gLink.scheduled.clear();
    Transmission(RS_Complete);
    EXPECT_EQ(Run(c.data), -1);
    // The request is checked before the report is written, so a refusal leaves neither a file nor
    // a scheduled time behind.
    EXPECT_FALSE(fs::exists(ReportPath()));
    EXPECT_EQ(gLink.scheduled.size(), 0u);
    // Exactly one message per refusal, and it names the transmission by the first key word.
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(gErrors[0], "Transmission <7>: malformed acknowledgement request, no report made");
  }
}

// A tree without any records fails first. The second half has key and status but no place to put
// the report, because the link is off and no default folder was set.
TEST_F(AckTest, WithoutKeyStatusOrFolderNothingIsDone) {
  Tree bare;
  EXPECT_EQ(RunStep<AckStep>(bare.get()), -1);
  UseLink(false);
  Transmission(RS_Complete);
  EXPECT_EQ(Run({}), -1) << "no return link and no DefaultReportDir";
  EXPECT_FALSE(fs::exists(ReportPath()));
}

}  // namespace
