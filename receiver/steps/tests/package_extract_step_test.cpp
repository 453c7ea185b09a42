// The package-extraction step: received files delivered to their
// destinations, packages and the parts of split packages unpacked, and the
// transmission status 4 only when no file brought anything new.
#include "receiver/steps/post_processing_steps.h"
#include "receiver/steps/delivery.h"

#include "component/tests/diagnostic_lines.h"
#include "component/tests/repository_home.h"
#include "package/tests/test_util.h"
#include "platform/registry.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/tests/receive_folders.h"
#include "receiver/steps/tests/step_tree.h"
#include "test_support/text_files.h"

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovra;
using namespace receivertest;

namespace {

namespace fs = std::filesystem;
using tovra::test::ReadText;
using tovra::test::WriteText;

// Runs the package-extraction step on small transmissions built in a scratch home and checks the
// disk and the tree afterwards. Received puts a file's data in the temporary folder or at its
// destination, a StepTree takes the file's records, and the step moves or unpacks the data and
// writes back statuses, bitmaps and the list of extracted files. The derived fixtures add
// parameter tables or links planted below the receive folder. Packages are built from "src" into
// "send" and then read back as received data.
class PackageExtract : public tovra::test::RepositoryHome {
 protected:
  // The base set-up comes first, and "send" is made here because the package tests build into it.
  void SetUp() override {
    RepositoryHome::SetUp();
    fs::create_directories(Dir("send"));
  }
  std::string Dir(const std::string& name) const { return home_.folder() / name; }

  // A received file: its data in the temporary folder, or (present) already
  // at its destination as the set-up found it.
  StepFile Received(const std::string& name, const std::string& data, bool present = false) {
    StepFile f;
    f.local_path = Dir("recv") + "/" + name;
    f.temp_path = Dir("temp") + "/" + name + ".77.ZDT";
    // A file already present gets no temporary data at all, and a new one gets nothing at its
    // destination. The tests rely on this to tell a move from a file left alone.
    if (present) {
      f.status = RS_AlreadyPresent;
      WriteText(f.local_path, data);
    } else {
      WriteText(f.temp_path, data);
    }
    return f;
  }
};

std::string Numbered(std::string head, std::size_t n) {
  head += std::to_string(n);
  return head;
}

// The regular files left below a folder.
std::vector<std::string> FilesLeft(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : pkgtest::FilesBelow(dir)) {
    // Folders are passed over, so an emptied folder in "temp" does not count as something left
    // behind. The names are relative to the folder searched.
    if (fs::is_regular_file(dir + "/" + name)) out.push_back(name);
  }
  return out;
}

struct NothingNewCase {
  const char* name;
  std::vector<bool> present;  // per file, in control-record order
  std::int32_t status_after;
};

class NothingNew : public PackageExtract, public ::testing::WithParamInterface<NothingNewCase> {};

// One new file is enough to keep the transmission at RS_Complete; it becomes RS_AlreadyPresent
// when each file was there before. Either way the step answers 0.
TEST_P(NothingNew, OnlyATransmissionWithoutAnythingNewIsAlreadyPresent) {
  StepTree t(RS_Complete);
  std::vector<StepFile> files;
  for (std::size_t i = 0; i < GetParam().present.size(); ++i) {
    files.push_back(Received(Numbered("f", i), Numbered("data ", i), GetParam().present[i]));
    t.Add(files.back());
  }
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
  EXPECT_EQ(t.Status(), GetParam().status_after);
  std::vector<std::string> moved;
  // Runs backwards because the extracted list has the last recorded file first: new files f0 and
  // f1 would be listed as f1, f0. The index is unsigned, so it is tested before it is decremented.
  for (std::size_t i = files.size(); i-- > 0;) {
    EXPECT_EQ(ReadText(files[i].local_path), Numbered("data ", i));
    // Holds for both kinds: a new file's data has moved away, and a present file never had any
    // here.
    EXPECT_FALSE(fs::exists(files[i].temp_path));
    if (!GetParam().present[i]) moved.push_back(files[i].local_path);
  }
  EXPECT_EQ(t.Extracted(), moved);
}

// The mixed pair comes in both orders, so a status taken from the first or the last file alone
// would fail one of them.
INSTANTIATE_TEST_SUITE_P(
    Files, NothingNew,
    ::testing::Values(NothingNewCase{"FirstPresentSecondNew", {true, false}, RS_Complete},
                      NothingNewCase{"FirstNewSecondPresent", {false, true}, RS_Complete},
                      NothingNewCase{"BothPresent", {true, true}, RS_AlreadyPresent},
                      NothingNewCase{"OnePresent", {true}, RS_AlreadyPresent},
                      NothingNewCase{"OneNew", {false}, RS_Complete}),
    [](const auto& info) { return std::string(info.param.name); });

// Describes a file whose delivery fails, and whether its data still has the form in which it was
// sent. That decides between a plain retransmission and keeping the data under a TI_KeptData mark.
struct UndeliveredCase {
  const char* name;
  std::int32_t status;     // the file's, before the step
  bool own_steps;          // the file has a step list of its own
  bool as_received_size;   // its temporary data is as long as what was sent
  bool bitmap_kept;
  bool kept = false;       // kept as the chain made it in an earlier sending: stays so
  bool kept_after = false; // kept as the chain made it now: its status stays, marked as kept
};

class Undelivered : public PackageExtract, public ::testing::WithParamInterface<UndeliveredCase> {};

// A failed delivery makes the whole transmission RS_Incomplete. The file drops to RS_Incomplete
// too if its data is as received; data the chain has already changed keeps its status and is
// marked, so that a later run does not decode it a second time.
TEST_P(Undelivered, AFileThatCannotBeMovedStaysForARetransmission) {
  const UndeliveredCase& c = GetParam();
  // Its destination folder cannot be made: a file stands in its place.
  WriteText(Dir("recv") + "/blocked", "not a folder");
  StepTree t(c.status);
  StepFile stuck = Received("blocked/data.bin", "received data");
  stuck.status = c.status;
  StepFileExtras extras;
  // "received data" is 13 bytes long, so 13 says the temporary file has the length that was sent
  // and 29 says a step has changed it.
  extras.transmission_size = c.as_received_size ? 13 : 29;
  // The top three bits are set, for three packets received. The value is neither empty nor full,
  // so a cleared or refilled bitmap would show.
  extras.bitmap = {0xE0};
  if (c.own_steps) extras.steps = {1, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0};
  t.Add(stuck, extras);
  if (c.kept) t.tree().Set(t.FileNode(0), TI_KeptData, {});
  // Added after the stuck file, so it is delivered only if one failure does not end the step.
  const StepFile fine = Received("fine.bin", "delivered");
  t.Add(fine);
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);

  EXPECT_EQ(t.Status(), RS_Incomplete);
  EXPECT_EQ(t.FileStatus(0), c.kept || c.kept_after ? c.status : RS_Incomplete);
  TINode mark = nullptr;
  // FindRecord answers 0 when the record exists, so this compares "the mark is there" with what
  // the case expects.
  EXPECT_EQ(t.get()->FindRecord(t.FileNode(0), TI_KeptData, &mark) == 0, c.kept || c.kept_after);
  EXPECT_EQ(ReadText(stuck.temp_path), "received data");
  EXPECT_EQ(t.FileBitmap(0), (Bytes{static_cast<std::uint8_t>(c.bitmap_kept ? 0xE0 : 0)}));
  // The other file went to its place all the same.
  EXPECT_EQ(ReadText(fine.local_path), "delivered");
  EXPECT_EQ(t.Extracted(), std::vector<std::string>{fine.local_path});
}

// Shared by the tests below through the factory, which returns this same object; each of them
// clears the lines before it looks at them.
tovra::test::DiagnosticLines gDiagnostics;
int MakeLineLog(ISupport*, const zqID&, const zqID& iid, void** out) { return gDiagnostics.QueryInterface(iid, out); }

// The sender was told the transmission arrived whole and has no reason to
// send it again: the failed delivery says so beside its own line.
TEST_F(PackageExtract, AFailedDeliveryAfterACompleteReportSaysTheReportWentOut) {
  Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeLineLog, true, true);
  const std::string line = "Transmission <77> not delivered: its acknowledgement report already went out as complete";
  // Both passes fail in the same way and differ only in the TI_ReportedComplete record, so the
  // extra line can come from nothing else.
  for (const bool reported : {true, false}) {
    SCOPED_TRACE(reported);
    gDiagnostics.lines.clear();
    WriteText(Dir("recv") + "/blocked", "not a folder");
    StepTree t(RS_Complete);
    t.Add(Received("blocked/data.bin", "received data"));
    // A null node places the record on the transmission itself, not on one of its files.
    if (reported) t.tree().Set(nullptr, TI_ReportedComplete, {});
    ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
    EXPECT_EQ(t.Status(), RS_Incomplete);
    EXPECT_EQ(std::count(gDiagnostics.lines.begin(), gDiagnostics.lines.end(), line), reported ? 1 : 0);
    EXPECT_FALSE(gDiagnostics.lines.empty()) << "the delivery's own line";
  }
  // Delivered: nothing to say.
  gDiagnostics.lines.clear();
  // The report record is set here as well, but the delivery succeeds: the extra line needs both
  // the report and the failure.
  StepTree t(RS_Complete);
  t.Add(Received("fine.bin", "delivered"));
  t.tree().Set(nullptr, TI_ReportedComplete, {});
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
  EXPECT_EQ(gDiagnostics.lines, std::vector<std::string>{});
}

// AsReceived is the one case that ends unmarked. Each of the next three has a single reason to be
// kept: a repaired status, steps of its own, or a length of 13 against 29 sent. The last case
// carries the mark from the start and has to keep it.
INSTANTIATE_TEST_SUITE_P(
    Files, Undelivered,
    ::testing::Values(UndeliveredCase{"AsReceived", RS_Complete, false, true, true},
                      UndeliveredCase{"Repaired", RS_Repaired, false, true, true, false, true},
                      UndeliveredCase{"WithStepsOfItsOwn", RS_Complete, true, true, true, false, true},
                      UndeliveredCase{"ClosedUpByARepair", RS_Complete, false, false, true, false, true},
                      UndeliveredCase{"KeptFromAnEarlierSending", RS_Repaired, true, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Access and modification time are both set to the sent time. The test sets no publication name,
// and the last part of the file's path is what the step records as one.
TEST_F(PackageExtract, AMovedFileTakesItsSentTimeAndNamesTheTransmission) {
  StepTree t(RS_Complete);
  StepFile f = Received("sub/dir/news.txt", "news");
  f.modification_time = 1500000000;
  t.Add(f);
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
  struct stat st;
  ASSERT_EQ(stat(f.local_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1500000000);
  EXPECT_EQ(t.Text(TI_MainFilePath), f.local_path);
  EXPECT_EQ(t.Text(TI_PublicationName), "news.txt");
}

// There is no temporary data, yet this is no failure: the file at the destination carries exactly
// the sent time, which shows that its data arrived there. The transmission stays RS_Complete
// although nothing is listed as extracted.
TEST_F(PackageExtract, AFileDeliveredByAnEarlierRunIsNotMovedAgainButCountsAsNew) {
  StepTree t(RS_Complete);
  StepFile f = Received("a.txt", "old copy", true);
  f.status = RS_Complete;  // its data went there before, and took its sent time
  const timespec sent[2] = {{f.modification_time, 0}, {f.modification_time, 0}};
  // Needed because a freshly written file has the current time. An older file without the sent
  // time counts as lost data, as the next test shows.
  ASSERT_EQ(utimensat(AT_FDCWD, f.local_path.c_str(), sent, 0), 0);
  t.Add(f);
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
  EXPECT_EQ(t.Status(), RS_Complete);
  EXPECT_EQ(t.Extracted(), std::vector<std::string>{});
}

// A received file whose temporary data is gone before delivery (removed by
// hand, say) was not delivered: never "already present", the transmission
// incomplete, its packets to come again, and a line saying so. So also when
// an older file stands at its destination.
TEST_F(PackageExtract, AFileWhoseReceivedDataIsGoneIsNotDeliveredAndSaysSo) {
  Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeLineLog, true, true);
  struct Row {
    const char* name;
    const char* file;
    bool older_there;
  } rows[] = {{"plain", "gone.bin", false}, {"older one there", "old.bin", true}, {"package", "gone.qpk", false}};
  // A plain file, one with an older version at its destination, and a package take the same
  // outcome, so the check for missing data has to cover moving as well as unpacking.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gDiagnostics.lines.clear();
    StepTree t(RS_Complete);
    StepFile f = Received(row.file, "received");
    fs::remove(f.temp_path);
    // Written now and not given the sent time, so it cannot pass for this file delivered by an
    // earlier run.
    if (row.older_there) WriteText(f.local_path, "an older version");
    // "received" is 8 bytes long and every bit of its one bitmap byte is set, so the file looks
    // whole by its records. Only the missing data can turn the bitmap to 0.
    t.Add(f, {8, {0xFF}, {}});
    ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
    EXPECT_EQ(t.Status(), RS_Incomplete);
    EXPECT_EQ(t.FileStatus(0), RS_Incomplete);
    EXPECT_EQ(t.FileBitmap(0), Bytes{0}) << "its packets are to come again";
    EXPECT_EQ(t.Extracted(), std::vector<std::string>{});
    ASSERT_EQ(gDiagnostics.lines.size(), 1u);
    EXPECT_NE(gDiagnostics.lines[0].find(f.local_path), std::string::npos) << gDiagnostics.lines[0];
    EXPECT_NE(gDiagnostics.lines[0].find("is gone"), std::string::npos) << gDiagnostics.lines[0];
  }
}

// The step answers 0 and leaves the data where it is. The extracted list reads "none" here, unlike
// the empty list of a delivery that was tried and moved nothing. The main file's path is recorded
// all the same.
TEST_F(PackageExtract, AnIncompleteTransmissionDeliversNothing) {
  StepTree t(RS_Incomplete);
  const StepFile f = Received("a.txt", "half");
  t.Add(f);
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
  EXPECT_TRUE(fs::exists(f.temp_path));
  EXPECT_FALSE(fs::exists(f.local_path));
  EXPECT_EQ(t.Extracted(), std::vector<std::string>{"none"});
  EXPECT_EQ(t.Status(), RS_Incomplete);
  EXPECT_EQ(t.Text(TI_MainFilePath), f.local_path);
}

// The entries land in the folder of the package's own destination, recv/box, with their subfolders
// made below it. The package itself is used up: neither its temporary data nor a copy in recv/box
// remains.
TEST_F(PackageExtract, AReceivedPackageIsUnpackedIntoTheFilesFolder) {
  WriteText(Dir("src/doc/readme.txt"), "read me");
  WriteText(Dir("src/run.tsc"), "script");
  using pkgtest::BuildPackage;
  ASSERT_EQ(BuildPackage(Dir("send/p.qpk"), Dir("src"), {"doc/readme.txt", "run.tsc"}, PKG_ENTRY_COMPRESSED, "",
                         "Pack", ""),
            0);
  StepTree t(RS_Complete);
  // The upper-case extension shows that a package is recognised whatever the case of its name.
  const StepFile f = Received("box/p.QPK", ReadText(Dir("send/p.qpk")));
  t.Add(f);
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
  EXPECT_EQ(ReadText(Dir("recv/box/doc/readme.txt")), "read me");
  EXPECT_EQ(ReadText(Dir("recv/box/run.tsc")), "script");
  // In the package's order, the last recorded first.
  EXPECT_EQ(t.Extracted(), (std::vector<std::string>{Dir("recv/box/doc/readme.txt"), Dir("recv/box/run.tsc")}));
  EXPECT_EQ(t.Status(), RS_Complete);
  EXPECT_EQ(FilesLeft(Dir("temp")), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(f.local_path));
}

// Each part arrives as a transmission of its own, with s.1.qpk ahead of s.qpk. A part that cannot
// be unpacked yet waits on disk between the runs, since each run has a new tree. The run that
// brings the last part unpacks everything and removes the waiting parts.
TEST_F(PackageExtract, TheFirstPartOfASplitPackageWaitsForTheOthersInAnyOrder) {
  // Random data stored without compression, 400000 bytes in all against a limit of 150k, so the
  // package has to split.
  WriteText(Dir("src/big1.bin"), pkgtest::RandomBytes(200000, 1));
  WriteText(Dir("src/big2.bin"), pkgtest::RandomBytes(200000, 2));
  ASSERT_EQ(pkgtest::BuildPackage(Dir("send/s.qpk"), Dir("src"), {"big1.bin", "big2.bin"}, 0, "150k", "Split", ""),
            0);
  ASSERT_TRUE(fs::exists(Dir("send/s.1.qpk")));
  const std::vector<std::string> parts = {"s.1.qpk", "s.qpk", "s.2.qpk"};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // How many parts there are is left to the package builder; a name it did not make is skipped.
    if (!fs::exists(Dir("send/" + parts[i]))) continue;
    StepTree t(RS_Complete);
    t.Add(Received(parts[i], ReadText(Dir("send/" + parts[i]))));
    ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
    // The last part is the end of the list or the one whose successor was not made: without
    // s.2.qpk it is s.qpk, at index 1.
    const bool last = i + 1 == parts.size() || !fs::exists(Dir("send/" + parts[i + 1]));
    if (!last) {
      EXPECT_FALSE(fs::exists(Dir("recv/big1.bin"))) << "unpacked before it was whole";
      EXPECT_EQ(t.Status(), RS_AlreadyPresent) << "a part alone brings nothing new";
    }
  }
  EXPECT_EQ(ReadText(Dir("recv/big1.bin")), ReadText(Dir("src/big1.bin")));
  EXPECT_EQ(ReadText(Dir("recv/big2.bin")), ReadText(Dir("src/big2.bin")));
  EXPECT_EQ(FilesLeft(Dir("temp")), std::vector<std::string>{}) << "the parts stay behind";
}

// The entry that would overwrite a newer file is skipped alone. The other entry is unpacked, only
// that one is listed, and the package's temporary data goes as after a full extraction.
TEST_F(PackageExtract, APackageEntryOlderThanItsDestinationIsLeftAloneAndTheParcelStillGoes) {
  WriteText(Dir("src/a.txt"), "from the package");
  WriteText(Dir("src/b.txt"), "also from the package");
  ASSERT_EQ(pkgtest::BuildPackage(Dir("send/p.qpk"), Dir("src"), {"a.txt", "b.txt"}, 0, "", "", ""), 0);
  WriteText(Dir("recv/a.txt"), "newer here");
  // A time far in the future, later than that of the entry just packed from "src".
  const timespec future[2] = {{4000000000, 0}, {4000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Dir("recv/a.txt").c_str(), future, 0), 0);
  StepTree t(RS_Complete);
  t.Add(Received("p.qpk", ReadText(Dir("send/p.qpk"))));
  ASSERT_EQ(RunStep<PackageExtractStep>(t.get()), 0);
  EXPECT_EQ(ReadText(Dir("recv/a.txt")), "newer here");
  EXPECT_EQ(ReadText(Dir("recv/b.txt")), "also from the package");
  EXPECT_EQ(t.Extracted(), std::vector<std::string>{Dir("recv/b.txt")});
  EXPECT_EQ(FilesLeft(Dir("temp")), std::vector<std::string>{});
}

// The receive folder is <home>/recv, as the station's settings say; a local
// user has planted links below it.
class PlantedLinks : public PackageExtract {
 protected:
  // The folder settings are written before the map is built, as the map has to reflect them. The
  // links cover four shapes: a linked folder directly below recv, one a level deeper, a link to an
  // existing file and a link to a file that does not exist.
  void SetUp() override {
    PackageExtract::SetUp();
    receivertest::UseReceiveFolders(home_.folder().path());
    map_ = std::make_unique<ReceiveDirectoryMap>("PlantedLinksTest");
    fs::create_directories(Dir("recv/a"));
    fs::create_directories(Dir("elsewhere"));
    WriteText(Dir("elsewhere/existing.txt"), "theirs");
    Link(Dir("elsewhere"), Dir("recv/linkdir"));
    Link(Dir("elsewhere"), Dir("recv/a/linkdir"));
    Link(Dir("elsewhere/existing.txt"), Dir("recv/final.txt"));
    Link(Dir("elsewhere/made.txt"), Dir("recv/dangling.txt"));
  }
  // Returns nothing because ASSERT_EQ can only be used in a function returning void.
  static void Link(const std::string& target, const std::string& at) {
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
  }
  // Builds the step on this fixture's own map. AddRef takes the reference that Release gives back
  // after the call, so the step must not be used past that point.
  int Deliver(StepTree& t) {
    auto* step = new PackageExtractStep(*map_);
    step->AddRef();
    const int r = step->Process(t.get(), nullptr, nullptr, 0);
    step->Release();
    return r;
  }
  // Held by pointer so that a test can replace it after changing the folder settings.
  std::unique_ptr<ReceiveDirectoryMap> map_;
};

// A refused file is no error of the step, which still answers 0; the empty list and the untouched
// temporary data show the refusal.
TEST_F(PlantedLinks, ALinkBelowTheReceiveFolderRefusesTheFileAndNothingIsWrittenThrough) {
  const char* cases[] = {"linkdir/new.txt", "linkdir/existing.txt", "a/linkdir/deeper/new.txt", "final.txt",
                         "dangling.txt"};
  for (const char* name : cases) {
    StepTree t(RS_Complete);
    const StepFile f = Received(name, "the sender's");
    t.Add(f);
    ASSERT_EQ(Deliver(t), 0) << name;
    EXPECT_EQ(t.Extracted(), std::vector<std::string>{}) << name;
    EXPECT_EQ(ReadText(f.temp_path), "the sender's") << name << ": the data stays";
  }
  // A write through the dangling link would have created made.txt here, and one through the linked
  // folder new.txt.
  EXPECT_EQ(FilesLeft(Dir("elsewhere")), std::vector<std::string>{"existing.txt"});
  EXPECT_EQ(ReadText(Dir("elsewhere/existing.txt")), "theirs");
  // The links must also survive as links: moving the data over them would have left "elsewhere"
  // intact but replaced them.
  EXPECT_TRUE(fs::is_symlink(Dir("recv/final.txt")));
  EXPECT_TRUE(fs::is_symlink(Dir("recv/dangling.txt")));
}

// The package's destination lies in a linked folder, so its entries would be written there even
// though the entry name itself is harmless.
TEST_F(PlantedLinks, APackageIsNotUnpackedThroughALink) {
  WriteText(Dir("src/inside.txt"), "from the package");
  ASSERT_EQ(pkgtest::BuildPackage(Dir("send/p.qpk"), Dir("src"), {"inside.txt"}, 0, "", "", ""), 0);
  StepTree t(RS_Complete);
  t.Add(Received("linkdir/p.qpk", ReadText(Dir("send/p.qpk"))));
  ASSERT_EQ(Deliver(t), 0);
  EXPECT_EQ(t.Extracted(), std::vector<std::string>{});
  EXPECT_EQ(FilesLeft(Dir("elsewhere")), std::vector<std::string>{"existing.txt"});
}

// Shows the limits of the refusal: a missing folder is made, an ordinary older file is replaced,
// and a link is accepted where it is the receive folder itself and not something below it.
TEST_F(PlantedLinks, FilesBesideTheLinksAndAReceiveFolderThatIsItselfALinkAreDelivered) {
  StepTree t(RS_Complete);
  const StepFile plain = Received("a/b/new.txt", "new");
  const StepFile over = Received("a/old.txt", "replaced");
  WriteText(over.local_path, "old");
  t.Add(plain);
  t.Add(over);
  ASSERT_EQ(Deliver(t), 0);
  EXPECT_EQ(ReadText(plain.local_path), "new");
  EXPECT_EQ(ReadText(over.local_path), "replaced");

  // The operator's own link: the receive folder itself.
  fs::create_directories(Dir("real"));
  Link(Dir("real"), Dir("recvlink"));
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\VirtualDir"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("\\", Dir("recvlink")), ERROR_SUCCESS);
  // The map in use was built before the setting changed, so a new one is needed for recvlink to
  // count as the receive folder.
  map_ = std::make_unique<ReceiveDirectoryMap>("PlantedLinksTest");
  StepTree linked(RS_Complete);
  StepFile f = Received("x/y.txt", "through the operator's link");
  // Received names a destination under recv; only the destination is moved to the linked folder,
  // and the temporary data stays where it was written.
  f.local_path = Dir("recvlink/x/y.txt");
  linked.Add(f);
  ASSERT_EQ(Deliver(linked), 0);
  EXPECT_EQ(ReadText(Dir("real/x/y.txt")), "through the operator's link");
  EXPECT_EQ(linked.Extracted(), std::vector<std::string>{f.local_path});
}

// The files of one folder in turn: the second goes where the folder's path
// leads when its turn comes, whatever became of the folder the first went to.
TEST_F(PlantedLinks, EachFileOfAFolderGoesWhereTheFoldersPathLeadsAtItsTurn) {
  enum Between { kNothing, kAnotherFolder, kRemoved, kSwappedForALink };
  const struct {
    const char* what;
    Between between;
    bool delivered;
  } rows[] = {
      {"nothing", kNothing, true},
      {"a file of another folder", kAnotherFolder, true},
      {"the folder removed: made again", kRemoved, true},
      {"the folder moved away and a link put in its place", kSwappedForALink, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A folder of its own for each row, c0 to c3, so that a removed or swapped folder does not
    // affect the next row.
    const std::string folder = std::string("c").append(std::to_string(n++));
    StepTree t(RS_Complete);
    // One Delivery serves both files of a row, so anything it remembers about the first file's
    // folder is still there when the second is delivered. DeliverFile is called directly because
    // the folder has to change between the two.
    Delivery d;
    d.info = t.get();
    d.directories = map_.get();
    ASSERT_EQ(t.get()->SetRecord(nullptr, TI_ExtractedFiles, 0, nullptr, &d.extracted), 0);
    const auto file = [&](const std::string& name) {
      const StepFile f = Received(name, "data of " + name);
      return DeliveredFile{f.status, f.local_path, Dir("recv/" + folder), f.temp_path, f.modification_time};
    };
    const DeliveredFile first = file(folder + "/first.txt");
    // Its data is written before the first delivery, so whatever happens in between touches the
    // destination only.
    const DeliveredFile second = file(folder + "/second.txt");
    ASSERT_EQ(DeliverFile(d, first), PP_OK);
    switch (row.between) {
      case kNothing:
        break;
      case kAnotherFolder:
        ASSERT_EQ(DeliverFile(d, file("other" + folder + "/x.txt")), PP_OK);
        break;
      case kRemoved:
        fs::remove_all(Dir("recv/" + folder));
        break;
      case kSwappedForALink:
        // The folder lives on under another name with first.txt in it, while its old path now
        // leads to "elsewhere".
        fs::rename(Dir("recv/" + folder), Dir("recv/" + folder + "-moved"));
        Link(Dir("elsewhere"), Dir("recv/" + folder));
        break;
    }
    EXPECT_EQ(DeliverFile(d, second), row.delivered ? PP_OK : PP_E_FAIL);
    if (row.delivered) {
      EXPECT_EQ(ReadText(second.local_path), "data of " + folder + "/second.txt");
    } else {
      EXPECT_EQ(ReadText(second.temp_data_path), "data of " + folder + "/second.txt") << "the data stays";
      // The second file must not follow the first into the folder that was moved away either.
      EXPECT_EQ(FilesLeft(Dir("recv/" + folder + "-moved")), std::vector<std::string>{"first.txt"});
    }
    EXPECT_EQ(FilesLeft(Dir("elsewhere")), std::vector<std::string>{"existing.txt"});
  }
}

}  // namespace
