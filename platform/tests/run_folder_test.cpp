// Who may reach the run folder and its named objects (run_folder.h): the
// modes and groups they get, an older station's open folder closed, objects
// of another user refused, and what another local user can and cannot do to
// them (as uid 65534, through setpriv).
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/home.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/run_folder.h"
#include "test_support/station_home.h"
#include "test_support/stranger.h"
#include "test_support/text_files.h"

namespace tovra {
namespace {

using test::StationHome;

// Holds the permission bits, owner and group of one path, without the file type, so a test can
// compare bits with an octal literal such as 02750.
struct Mode {
  mode_t bits = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Uses lstat, so a symbolic link is reported as itself, not as its target. When nothing can be
// read at the path, the bits come back as 010000, one past the highest value the 07777 mask can
// give, so a missing object fails the comparison instead of matching by chance.
Mode ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {07777 + 1, 0, 0};
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

std::string EventsFolder() { return RunDir() + "/events"; }

// A group whose files this process may make, for the administrators.
bool AdministratorsGroup(std::string& name, gid_t& gid) {
  // Root may give a file to any group. Another user may give one only to a group it belongs to, so
  // its own effective group is taken.
  if (geteuid() == 0) return test::GroupForAdministrators(name, gid);
  const group* own = getgrgid(getegid());
  // A gid without an entry in the group database has no name to hand on; the caller then skips its
  // test.
  if (!own) return false;
  name = own->gr_name;
  gid = own->gr_gid;
  return true;
}

// PrepareRunFolder is not called here, so the modes are those that Create and CreateOwned give by
// themselves. Both objects are still held while their paths are looked at.
TEST(RunFolder, WithoutTheGroupEverythingIsTheStationUsersAlone) {
  StationHome home;
  auto event = NamedEvent::Create("ZQ_EVENT_Test", false);
  ASSERT_TRUE(event);
  auto mutex = NamedMutex::CreateOwned("TovraTestMutex");
  ASSERT_TRUE(mutex);
  // Only the first pair is written out; it fixes the element type for the braced pairs after it.
  for (const auto& [path, bits] : {std::pair{RunDir(), 0700u}, {EventsFolder(), 0700u},
                                   {NamedEventPath("ZQ_EVENT_Test"), 0600u}, {NamedMutexPath("TovraTestMutex"), 0600u}}) {
    const Mode m = ModeOf(path);
    EXPECT_EQ(m.bits, bits) << path;
    EXPECT_EQ(m.uid, geteuid()) << path;
  }
}

TEST(RunFolder, ThePreparedGroupMaySetEventsAndSeeLocks) {
  StationHome home;
  std::string name;
  gid_t gid = 0;
  if (!AdministratorsGroup(name, gid)) GTEST_SKIP() << "no group to give the run folder";
  NamedObjectError error;
  // Must come before the objects are made, because each takes its group and mode from the run
  // folder at that moment.
  ASSERT_TRUE(PrepareRunFolder(name, &error)) << error.text;
  auto event = NamedEvent::Create("ZQ_EVENT_Test", false);
  ASSERT_TRUE(event);
  auto mutex = NamedMutex::CreateOwned("TovraTestMutex");
  ASSERT_TRUE(mutex);
  // The leading 2 is the set-group-ID bit, which makes new entries take the folder's group. The 5
  // lets the group list and enter but not add files. On the FIFO the group's 2 is write alone,
  // enough to set the event; on the lock file its 4 is read alone.
  for (const auto& [path, bits] : {std::pair{RunDir(), 02750u}, {EventsFolder(), 02750u},
                                   {NamedEventPath("ZQ_EVENT_Test"), 0620u}, {NamedMutexPath("TovraTestMutex"), 0640u}}) {
    const Mode m = ModeOf(path);
    EXPECT_EQ(m.bits, bits) << path;
    EXPECT_EQ(m.gid, gid) << path;
  }
  // Both are let go first, since the names are made again below and a mutex still held would be
  // refused.
  mutex.reset();
  event.reset();

  // A group that does not exist takes the group's access away again, from
  // each object as it is next made.
  ASSERT_TRUE(PrepareRunFolder("no-such-group-of-tovra", &error)) << error.text;
  // The run folder is already closed by the call itself. The events folder, the FIFO and the lock
  // file are looked at only after the objects have been made again.
  EXPECT_EQ(ModeOf(RunDir()).bits, 0700u);
  event = NamedEvent::Create("ZQ_EVENT_Test", false);
  mutex = NamedMutex::CreateOwned("TovraTestMutex");
  ASSERT_TRUE(event && mutex);
  EXPECT_EQ(ModeOf(EventsFolder()).bits, 0700u);
  EXPECT_EQ(ModeOf(NamedEventPath("ZQ_EVENT_Test")).bits, 0600u);
  EXPECT_EQ(ModeOf(NamedMutexPath("TovraTestMutex")).bits, 0600u);
}

TEST(RunFolder, AnOlderStationsOpenFolderIsClosed) {
  StationHome home;
  // As the station made them before: every local user could reach them.
  ASSERT_EQ(mkdir(home.home().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(RunDir().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(EventsFolder().c_str(), 0755), 0);
  // mkdir and mkfifo take the umask out of the mode they are given: with 022, 0666 would become
  // 0644. chmod does not, so the wide modes are set in a second step.
  ASSERT_EQ(chmod(EventsFolder().c_str(), 01777), 0);
  ASSERT_EQ(mkfifo(NamedEventPath("ZQ_EVENT_Old").c_str(), 0600), 0);
  ASSERT_EQ(chmod(NamedEventPath("ZQ_EVENT_Old").c_str(), 0666), 0);
  test::WriteText(NamedMutexPath("TovraOldMutex"), "");
  ASSERT_EQ(chmod(NamedMutexPath("TovraOldMutex").c_str(), 0666), 0);
  // A group-readable folder that PrepareRunFolder did not mark grants its
  // group nothing.
  auto event = NamedEvent::Create("ZQ_EVENT_Old", false);
  ASSERT_TRUE(event);
  auto mutex = NamedMutex::CreateOwned("TovraOldMutex");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(ModeOf(RunDir()).bits, 0700u);
  EXPECT_EQ(ModeOf(EventsFolder()).bits, 0700u);
  EXPECT_EQ(ModeOf(NamedEventPath("ZQ_EVENT_Old")).bits, 0600u);
  EXPECT_EQ(ModeOf(NamedMutexPath("TovraOldMutex")).bits, 0600u);
}

TEST(RunFolder, ObjectsThatAreNotTheStationUsersAreRefused) {
  StationHome home;
  const bool root = geteuid() == 0;
  // Giving a file away needs root, which is why the cases that call this set needs_root. The uid
  // also stands as 65534 in the expected texts, so both must change together.
  const auto foreign = [&](const std::string& path) {
    return chown(path.c_str(), test::kStrangerUid, test::kStrangerUid) == 0;
  };
  // A folder that is already there counts as made, so a plant can list its parents without knowing
  // which of them exist.
  const auto made = [](const std::string& folder) { return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST; };
  // A case names an event, a mutex or both; only the foreign run folder refuses both. A link is
  // refused in different words for each kind: "is not a FIFO" for an event, "is a symbolic link"
  // for a mutex.
  const struct {
    const char* name;
    bool needs_root;                       // to make another user's file
    std::function<bool()> plant;           // puts it in a fresh run folder
    const char* event;                     // refused for this event, or null
    const char* mutex;                     // refused for this mutex, or null
    std::string says;                      // in the reason
  } cases[] = {
      {"another user's FIFO", true,
       [&] { return made(home.home()) && made(RunDir()) && made(EventsFolder()) &&
                    mkfifo(NamedEventPath("ZQ_EVENT_Test").c_str(), 0600) == 0 && foreign(NamedEventPath("ZQ_EVENT_Test")); },
       "ZQ_EVENT_Test", nullptr, "belongs to uid 65534"},
      {"a file for a FIFO", false,
       [&] { test::WriteText(NamedEventPath("ZQ_EVENT_Test"), ""); return true; }, "ZQ_EVENT_Test", nullptr,
       "is not a FIFO"},
      {"a link for a FIFO", false,
       [&] { return made(home.home()) && made(RunDir()) && made(EventsFolder()) &&
                    symlink("/dev/null", NamedEventPath("ZQ_EVENT_Test").c_str()) == 0; },
       "ZQ_EVENT_Test", nullptr, "is not a FIFO"},
      {"another user's events folder", true,
       [&] { return made(home.home()) && made(RunDir()) && made(EventsFolder()) && foreign(EventsFolder()); },
       "ZQ_EVENT_Test", nullptr, "belongs to uid 65534"},
      {"another user's lock file", true,
       [&] { test::WriteText(NamedMutexPath("TovraTestMutex"), ""); return foreign(NamedMutexPath("TovraTestMutex")); },
       nullptr, "TovraTestMutex", "belongs to uid 65534"},
      {"a FIFO for a lock file", false,
       [&] { return made(home.home()) && made(RunDir()) && mkfifo(NamedMutexPath("TovraTestMutex").c_str(), 0600) == 0; },
       nullptr, "TovraTestMutex", "is not a regular file"},
      {"a link for a lock file", false,
       [&] { return made(home.home()) && made(RunDir()) &&
                    symlink("/tmp", NamedMutexPath("TovraTestMutex").c_str()) == 0; },
       nullptr, "TovraTestMutex", "is a symbolic link"},
      {"another user's run folder", true,
       [&] { return made(home.home()) && made(RunDir()) && foreign(RunDir()); }, "ZQ_EVENT_Test", "TovraTestMutex",
       "belongs to uid 65534"},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    // Comes before plant, whose lambdas ask for their paths when they run, so that one case's
    // leftovers do not reach the next.
    home.Use(c.name);
    ASSERT_TRUE(c.plant()) << c.name;
    NamedObjectError error;
    if (c.event) {
      EXPECT_EQ(NamedEvent::Create(c.event, false, false, &error), nullptr) << c.name;
      EXPECT_EQ(error.fault, NamedObjectFault::kForeign) << c.name;
      EXPECT_NE(error.text.find(c.says), std::string::npos) << c.name << ": " << error.text;
    }
    if (c.mutex) {
      // Cleared so that a reason left by the event cannot satisfy the checks on the mutex.
      error = {};
      EXPECT_EQ(NamedMutex::CreateOwned(c.mutex, &error), nullptr) << c.name;
      EXPECT_EQ(error.fault, NamedObjectFault::kForeign) << c.name;
      EXPECT_NE(error.text.find(c.says), std::string::npos) << c.name << ": " << error.text;
    }
  }
  // Stands after the loop so that the cases that need no root have run. A failure recorded there
  // still fails the test, as a skip does not cover it.
  if (!root) GTEST_SKIP() << "the cases of another user's files need root to make them";
}

TEST(RunFolder, AnotherHolderIsNoStranger) {
  StationHome home;
  auto mutex = NamedMutex::CreateOwned("TovraTestMutex");
  ASSERT_TRUE(mutex);
  NamedObjectError error;
  // The second try comes from the same process and is refused all the same. The fault must be
  // kHeld, not kForeign, so a caller can tell a running holder from a planted file.
  EXPECT_EQ(NamedMutex::CreateOwned("TovraTestMutex", &error), nullptr);
  EXPECT_EQ(error.fault, NamedObjectFault::kHeld);
  EXPECT_NE(error.text.find(NamedMutexPath("TovraTestMutex")), std::string::npos) << error.text;
  error = {};
  // A slash would make the name lead into another folder, so it is refused as a name.
  EXPECT_EQ(NamedEvent::Create("a/b", false, false, &error), nullptr);
  EXPECT_EQ(error.fault, NamedObjectFault::kBadName);
}

// What another local user can do to the station's objects: nothing, unless
// it is in the administrators' group, which may set events and see locks.
TEST(RunFolder, AStrangerCanNeitherHoldNorSetNorOpenALock) {
  if (const std::string why = test::StrangerUnavailable(); !why.empty()) GTEST_SKIP() << why;
  StationHome home;
  std::string name;
  gid_t gid = 0;
  if (!test::GroupForAdministrators(name, gid)) GTEST_SKIP() << "no group for the administrators";
  // A closed parent folder would stop the stranger before the modes under test came into play, and
  // the refusals below would prove nothing.
  test::OpenToStrangers(home.folder().path());
  NamedObjectError error;
  ASSERT_TRUE(PrepareRunFolder(name, &error)) << error.text;
  auto event = NamedEvent::Create("ZQ_EVENT_Stranger", false);
  ASSERT_TRUE(event);
  auto mutex = NamedMutex::CreateOwned("TovraStrangerMutex");
  ASSERT_TRUE(mutex);
  // The home itself is open, as scripts/station makes it.
  ASSERT_EQ(test::RunAsStranger({"test", "-x", home.home()}).exit, 0) << "uid 65534 cannot reach the station home";

  const std::string fifo = NamedEventPath("ZQ_EVENT_Stranger");
  const std::string lock = NamedMutexPath("TovraStrangerMutex");
  // The word after the script becomes $0 and the path $1, so the shell never parses the path as
  // code. Opening a FIFO for writing waits for a reader, so the event must stay held through the
  // loop.
  const std::vector<std::string> set = {"sh", "-c", "printf x > \"$1\"", "sh", fifo};
  // Opening with <> asks for reading and writing at once; the group's write bit alone does not
  // allow it.
  const std::vector<std::string> hold = {"sh", "-c", "exec 3<> \"$1\"", "sh", fifo};
  const std::vector<std::string> read_lock = {"sh", "-c", ": < \"$1\"", "sh", lock};
  const std::vector<std::string> write_lock = {"sh", "-c", ": >> \"$1\"", "sh", lock};
  const std::vector<std::string> plant = {"mkfifo", EventsFolder() + "/ZQ_EVENT_Planted"};
  const std::vector<std::string> plant_lock = {"sh", "-c", ": > \"$1\"", "sh", RunDir() + "/Planted.lock"};
  const struct {
    const char* what;
    // A reference, so the vectors above must outlive the table; the loop compares it with set by
    // content.
    const std::vector<std::string>& argv;
    bool stranger;  // may the stranger do it
    bool admin;     // may a member of the administrators' group do it
  } cases[] = {
      {"set the event", set, false, true},         {"hold the event", hold, false, false},
      {"open the lock file", read_lock, false, true}, {"write the lock file", write_lock, false, false},
      {"make a FIFO among the events", plant, false, false},
      {"make a lock file", plant_lock, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::RunAsStranger(c.argv).exit == 0, c.stranger) << c.what;
    // A result of 0 means the event is set. This runs before the administrator's try, so a signal
    // seen here can only be the stranger's.
    EXPECT_EQ(WaitAny({event.get()}, 0) == 0, false) << c.what << ": the stranger's try set the event";
    EXPECT_EQ(test::RunAsStranger(c.argv, gid).exit == 0, c.admin) << c.what << " (administrator)";
    // Only the administrator's write may set the event. The wait must also use the signal up,
    // since the later cases expect to find the event unset.
    EXPECT_EQ(WaitAny({event.get()}, 0) == 0, c.argv == set && c.admin) << c.what << " (administrator)";
  }
}

}  // namespace
}  // namespace tovra
