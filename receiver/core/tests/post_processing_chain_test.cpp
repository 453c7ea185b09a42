/*
 * Checks the chain of steps run over a received transmission, with step classes that note their
 * calls in gCalls. A test registers steps through the fixture, which lists them by step id or by
 * closing position, builds a tree of file records and step lists, runs the chain and compares the
 * calls and the status. The order is each file's list, the status record, the transmission's list,
 * then the closing steps. MakeStep finds a step's behaviour in gSteps by class id, so a step must
 * be added before the chain runs.
 */
#include "receiver/core/post_processing_chain.h"

#include "component/repository.h"
#include "component/tests/repository_home.h"
#include "plugin/class_id_list.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/tests/tree_helpers.h"

#include <map>

using namespace tovra;
using namespace receivertest;

namespace {

// What the test steps did, one text per call: "name@file:data", file being
// the file node's id or "-" for a transmission-wide call.
std::vector<std::string> gCalls;

struct StepBehaviour {
  std::string name;
  // Leaves the TI_Claimed record, after which no further step may run.
  bool claims = false;
  // Written into the file's record when 0 or more; -1 leaves the record alone.
  std::int32_t setsFileStatus = -1;
};
// Global because MakeStep is a plain function that is handed nothing but the class id to find its
// step by.
std::map<zqID, StepBehaviour> gSteps;

class TestStep final : public Component<TestStep, IPostProcessor> {
 public:
  explicit TestStep(StepBehaviour b) : b_(std::move(b)) {}
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override {
    std::uint32_t id = 0;
    std::string where = "-";
    if (file && info->GetNode(file, &id, nullptr, nullptr) == 0) where = std::to_string(id);
    gCalls.push_back(b_.name + "@" + where + ":" + std::string(static_cast<const char*>(data), length));
    // The record has no data: that it is there is the whole message.
    if (b_.claims) info->SetRecord(nullptr, TI_Claimed, 0, nullptr, nullptr);
    if (b_.setsFileStatus >= 0 && file) {
      void* record = nullptr;
      if (info->GetRecord(file, id, nullptr, &record, nullptr) == 0) {
        // Changed in place in the tree's own record, so the chain sees it when it takes the lowest
        // file status.
        static_cast<ReceivedFileRecord*>(record)->status = b_.setsFileStatus;
      }
    }
    return -1;  // never looked at
  }

 private:
  StepBehaviour b_;
};

int MakeStep(ISupport*, const zqID& clsid, const zqID& iid, void** out) {
  auto it = gSteps.find(clsid);
  if (it == gSteps.end()) return REP_E_CREATEFAILED;
  auto* step = new TestStep(it->second);
  const int r = step->QueryInterface(iid, out);
  // Without an interface handed out nobody holds the step, so it is deleted here.
  if (r != REP_OK) delete step;
  return r;
}

Bytes List(const std::vector<std::pair<std::uint16_t, std::string>>& entries) {
  TaggedListWriter w;
  for (const auto& [id, data] : entries) w.Add(id, B(data));
  return w.Bytes();
}

class Chain : public tovra::test::RepositoryHome {
 protected:
  void SetUp() override {
    RepositoryHome::SetUp();
    // Both outlive a test. Emptying gSteps also starts the class ids of AddStep again from their
    // first.
    gCalls.clear();
    gSteps.clear();
  }

  // A step class served directly, listed in RSPPCID under step_id (when not 0).
  zqID AddStep(StepBehaviour b, int step_id) {
    // The number of steps so far makes the id unique: 0xC0000000 for the first, 0xC0000001 for the
    // second. It has to be taken before the step goes into the map.
    const zqID clsid = {0xC0000000u + static_cast<std::uint32_t>(gSteps.size()), 0xC78D, 0x11D2, {1, 2, 3, 4, 5, 6, 7, 8}};
    gSteps[clsid] = std::move(b);
    EXPECT_EQ(Repository::RegisterFactoryDirect(clsid, "test", &MakeStep, true, true), REP_OK);
    if (step_id) steps_.Write(step_id, clsid);
    return clsid;
  }
  // Step id 0 keeps the class out of RSPPCID, so no step list can call it.
  void AddClosing(const std::string& name, int position) { closing_.Write(position, AddStep({name}, 0)); }

  // A transmission of files with these statuses and step lists, and the root's list.
  void Build(Tree& tree, const std::vector<std::int32_t>& statuses, const std::vector<Bytes>& file_lists,
             const Bytes& root_list, std::uint32_t stated_files = ~0u) {
    // Zeroed, so the status reads RS_None until the chain writes it.
    TransmissionStatusRecord status{};
    status.file_count = stated_files != ~0u ? stated_files : static_cast<std::uint32_t>(statuses.size());
    tree.Set(nullptr, TI_TransmissionStatus, RecordBytes(status));
    TINode files = tree.Set(nullptr, TI_FileList);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      ReceivedFileRecord r{};
      r.status = statuses[i];
      TINode file = tree.Set(files, static_cast<std::uint32_t>(i), RecordBytes(r));
      // An empty or missing list gives the file no TI_StepList record at all, rather than an empty
      // one.
      if (i < file_lists.size() && !file_lists[i].empty()) tree.Set(file, TI_StepList, file_lists[i]);
    }
    if (!root_list.empty()) tree.Set(nullptr, TI_StepList, root_list);
  }
  std::int32_t Status(Tree& tree) {
    const Bytes record = tree.Get(nullptr, TI_TransmissionStatus);
    std::int32_t s = -1;
    // The status is the first four bytes of the record.
    std::memcpy(&s, record.data(), sizeof s);
    return s;
  }
  ChainLists Lists() { return {steps_, closing_}; }

  ClassIdList steps_{HKEY_LOCAL_MACHINE, "Software\\Test\\RSPPCID"};
  ClassIdList closing_{HKEY_LOCAL_MACHINE, "Software\\Test\\RSLPPCID"};
};

TEST_F(Chain, StepListsRunOnlyWhenWellFormed) {
  AddStep({"one"}, 1);
  AddStep({"two"}, 2);
  // 4 bytes of count, 4 of table and 4 of data. The thirteenth byte added below belongs to no
  // entry, and that alone gets the list refused.
  Bytes twelve = List({{1, "abcd"}});
  Bytes thirteen = twelve;
  thirteen.push_back('e');
  const Bytes count_only = {0, 0, 0, 0, 'x'};
  // Two answers differ from ReadTaggedList's: entries that are all of zero length are refused
  // here, and a count of 0 is accepted even with a byte after it. The unknown id 77 is passed over
  // with its 4 bytes, so that step 2 still gets its own data.
  const struct {
    const char* what;
    Bytes list;
    std::int32_t length;  // -2: the list's size
    int result;
    std::vector<std::string> calls;
  } cases[] = {
      {"one entry, 12 bytes", twelve, -2, 0, {"one@0:abcd"}},
      {"the same stated as 13 bytes", thirteen, -2, -1, {}},
      {"two entries", List({{1, "abcd"}, {2, "efghijkl"}}), -2, 0, {"one@0:abcd", "two@0:efghijkl"}},
      {"an unknown id keeps its data", List({{77, "abcd"}, {2, "efghijkl"}}), -2, 0, {"two@0:efghijkl"}},
      {"only zero-length entries", List({{1, ""}, {2, ""}}), -2, -1, {}},
      {"count 0", count_only, -2, 0, {}},
      {"shorter than its count", Bytes{1, 0, 0}, -2, -1, {}},
      {"negative length", twelve, -12, -1, {}},
      {"length 0", twelve, 0, 0, {}},
  };
  for (const auto& c : cases) {
    Tree tree;
    Build(tree, {1}, {}, {});
    TINode files = nullptr, file = nullptr;
    tree->FindRecord(nullptr, TI_FileList, &files);
    tree->FindRecord(files, 0, &file);
    gCalls.clear();
    const std::int32_t length = c.length == -2 ? static_cast<std::int32_t>(c.list.size()) : c.length;
    EXPECT_EQ(RunStepList(c.list.data(), length, tree.get(), file, Lists()), c.result) << c.what;
    EXPECT_EQ(gCalls, c.calls) << c.what;
  }
  Tree tree;
  // No list is no error, even with a length stated.
  EXPECT_EQ(RunStepList(nullptr, 12, tree.get(), nullptr, Lists()), 0);
}

TEST_F(Chain, FilesThenTransmissionThenClosingSteps) {
  // Raises the incomplete file to RS_Repaired while that file's list runs, which is before the
  // transmission's status is worked out.
  AddStep({"fec", false, RS_Repaired}, 1);
  AddStep({"ack"}, 2);
  AddClosing("extract", 0);
  AddClosing("log", 1);
  Tree tree;
  // A stated file count far above the files there are costs nothing.
  Build(tree, {RS_Complete, RS_Incomplete}, {List({{2, "a0"}}), List({{1, "f1"}, {2, "a1"}})},
        List({{2, "all"}}), 0xFFFFFFFF);
  ASSERT_EQ(RunPostProcessors(tree.get(), Lists()), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"ack@0:a0", "fec@1:f1", "ack@1:a1", "ack@-:all", "extract@-:",
                                              "log@-:"}));
  EXPECT_EQ(Status(tree), RS_Complete);  // the repaired file made it complete
}

TEST_F(Chain, ClaimedStopsEveryLaterStepButTheStatusIsStillWritten) {
  AddStep({"claim", true}, 1);
  AddStep({"other"}, 2);
  AddClosing("extract", 0);
  // In the first case the claim also stops the rest of its own list, the second file's list, the
  // transmission's list and the closing step.
  const struct {
    const char* what;
    std::vector<Bytes> fileLists;
    Bytes rootList;
    std::vector<std::string> calls;
  } cases[] = {
      {"in a file's list", {List({{1, "x"}, {2, "y"}}), List({{2, "z"}})}, List({{2, "r"}}), {"claim@0:x"}},
      {"in the transmission's list", {List({{2, "y"}})}, List({{1, "r"}, {2, "s"}}), {"other@0:y", "claim@-:r"}},
      {"by no step", {}, {}, {"extract@-:"}},
  };
  for (const auto& c : cases) {
    Tree tree;
    Build(tree, {RS_Incomplete, RS_Complete}, c.fileLists, c.rootList);
    gCalls.clear();
    ASSERT_EQ(RunPostProcessors(tree.get(), Lists()), 0) << c.what;
    EXPECT_EQ(gCalls, c.calls) << c.what;
    // The lower of the two file statuses, and not the RS_None that Build left, so the chain did
    // write it.
    EXPECT_EQ(Status(tree), RS_Incomplete) << c.what;
  }
}

TEST_F(Chain, ClosingStepsEndAtTheFirstGapOrZeroId) {
  AddClosing("zero", 0);
  AddClosing("two", 2);  // no position 1
  Tree tree;
  Build(tree, {RS_Complete}, {}, {});
  ASSERT_EQ(RunPostProcessors(tree.get(), Lists()), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"zero@-:"}));

  // A class that cannot be created is skipped; an all-zero id ends the list.
  closing_.Write(1, zqID{0xDEAD, 0, 0, {}});
  closing_.Write(3, zqID{});
  // Stands after the zero id, so it must not appear among the calls.
  AddClosing("four", 4);
  // Another object on the same key, so what closing_ wrote has to be found through the key.
  ClassIdList fresh(HKEY_LOCAL_MACHINE, "Software\\Test\\RSLPPCID");
  gCalls.clear();
  ChainLists lists{steps_, fresh};
  ASSERT_EQ(RunPostProcessors(tree.get(), lists), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"zero@-:", "two@-:"}));
}

TEST_F(Chain, AMalformedFileListEndsTheWholeChain) {
  AddStep({"one"}, 1);
  AddClosing("extract", 0);
  // One entry with a byte too many. As the first file's list it stops everything: the second
  // file's good list, the transmission's list and the closing step.
  Bytes bad = List({{1, "abcd"}});
  bad.push_back(0);
  Tree tree;
  Build(tree, {RS_Complete, RS_Complete}, {bad, List({{1, "f1"}})}, List({{1, "r"}}));
  EXPECT_EQ(RunPostProcessors(tree.get(), Lists()), -1);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(Status(tree), RS_None);  // never written

  // The same bad list on the transmission comes later in the order: the file's step has run and
  // the status is written, but the closing step is not reached.
  Tree root_bad;
  Build(root_bad, {RS_Complete}, {List({{1, "f0"}})}, bad);
  EXPECT_EQ(RunPostProcessors(root_bad.get(), Lists()), -1);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"one@0:f0"}));
  EXPECT_EQ(Status(root_bad), RS_Complete);  // written after the files' lists
}

TEST_F(Chain, TreesWithoutTheirRecordsAreRefused) {
  AddClosing("extract", 0);
  Tree no_status;
  no_status.Set(nullptr, TI_FileList);
  EXPECT_EQ(RunPostProcessors(no_status.get(), Lists()), -1);
  Tree short_status;
  // One byte short of the 80 used for no_files below, with the file list there, so the length
  // alone gets it refused.
  short_status.Set(nullptr, TI_TransmissionStatus, Bytes(79, 0));
  short_status.Set(nullptr, TI_FileList);
  EXPECT_EQ(RunPostProcessors(short_status.get(), Lists()), -1);
  Tree no_files;
  no_files.Set(nullptr, TI_TransmissionStatus, Bytes(80, 0));
  EXPECT_EQ(RunPostProcessors(no_files.get(), Lists()), -1);
  EXPECT_EQ(RunPostProcessors(nullptr, Lists()), -1);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Chain, MinFileStatusIsTheLowestFileStatus) {
  // Values outside the known statuses are brought back into them: -3 gives RS_None, and 7 gives
  // RS_Complete. A transmission without files counts as complete.
  const struct {
    std::vector<std::int32_t> statuses;
    ReceptionStatus expected;
  } cases[] = {
      {{2, 3, 1}, RS_Incomplete}, {{4, 5}, RS_AlreadyPresent}, {{0, 2}, RS_None}, {{7}, RS_Complete},
      {{}, RS_Complete},          {{-3, 2}, RS_None},          {{3}, RS_Repaired},
  };
  for (const auto& c : cases) {
    Tree tree;
    Build(tree, c.statuses, {}, {});
    TINode files = nullptr;
    ASSERT_EQ(tree->FindRecord(nullptr, TI_FileList, &files), 0);
    EXPECT_EQ(MinFileStatus(tree.get(), files), c.expected) << ::testing::PrintToString(c.statuses);
  }
  // A file record too short for its status word counts as nothing usable.
  Tree tree;
  Build(tree, {2}, {}, {});
  TINode files = nullptr;
  tree->FindRecord(nullptr, TI_FileList, &files);
  // Two bytes cannot hold the status, so this file pulls the answer down to RS_None although the
  // other one has status 2.
  tree.Set(files, 1, Bytes{2, 0});
  EXPECT_EQ(MinFileStatus(tree.get(), files), RS_None);
}

}  // namespace
