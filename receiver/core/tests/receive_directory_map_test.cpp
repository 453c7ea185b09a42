/*
 * Writes receive settings into the registry, builds a ReceiveDirectoryMap and compares what its
 * lookups return with expected local paths, a non-zero result becoming the word "refused". The
 * fixture's setters must run before a map is constructed, since a map goes on using the settings
 * it read then until kReceiveDirectoriesEvent is signalled. Virtual paths are checked going to
 * local ones, local paths going back to their receive folder, and temporary folders being picked
 * for a destination. The path-form test at DriveAndNetworkTests needs neither registry nor map.
 */
#include "receiver/core/receive_directory_map.h"

#include "platform/registry.h"
#include "test_support/station_test.h"

#include <sys/stat.h>

using namespace tovra;

namespace {

constexpr const char* kReceive = "Software\\Vequor\\Tovra\\Receive";

class ReceiveDirectories : public tovra::test::StationTest {
 protected:
  // The ASSERT macros return from this helper alone, so a failed write is reported but the calling
  // test still runs on to its lookups.
  void Set(const std::string& key, const std::string& name, const std::string& value) {
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(name, value), ERROR_SUCCESS);
  }
  void SetDword(const std::string& name, DWORD value) {
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, kReceive), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
  }
  // The prefix is the value's name and the folder its data. Writing the same prefix again
  // therefore replaces the folder, which the reload tests depend on.
  void VirtualDir(const std::string& prefix, const std::string& folder) {
    Set(std::string(kReceive) + "\\VirtualDir", prefix, folder);
  }
  void Override(const std::string& prefix, const std::string& folder) {
    Set(std::string(kReceive) + "\\TempStorage\\Overrides", prefix, folder);
  }
  void TempStorage(const std::string& name, const std::string& folder) {
    Set(std::string(kReceive) + "\\TempStorage", name, folder);
  }
  void InstallBase(const std::string& folder) { Set("Software\\Vequor\\Tovra\\Setup", "InstallBase", folder); }

  // The mapped path, or "refused".
  static std::string Map(ReceiveDirectoryMap& map, const std::string& v, unsigned size = 260) {
    // The map is told of size bytes, not of this array, so a test can set a tight limit; size must
    // stay within 512. The array is read only after a result of 0.
    char out[512];
    return map.MapVirtualPath(out, size, v.c_str()) == 0 ? out : "refused";
  }
  static std::string Temp(ReceiveDirectoryMap& map, const std::string& l, unsigned size = 260) {
    char out[512];
    return map.MapTempFolder(out, size, l.c_str()) == 0 ? out : "refused";
  }
};

struct MapCase {
  const char* virtualPath;
  const char* local;  // "refused" when refused
};

void ExpectMaps(ReceiveDirectoryMap& map, const std::vector<MapCase>& cases, const char* setting) {
  for (const MapCase& c : cases) {
    char out[260];
    const int r = map.MapVirtualPath(out, sizeof out, c.virtualPath);
    // EXPECT lets the remaining rows run after a mismatch, and the setting and virtual path in the
    // message tell which row failed.
    EXPECT_EQ(r == 0 ? std::string(out) : "refused", c.local) << setting << ": " << c.virtualPath;
  }
}

TEST_F(ReceiveDirectories, VirtualPathsMapThroughTheLongestPrefix) {
  VirtualDir("Data", "/recv/data");
  // The lone backslash is the root that catches paths no other prefix matches. Its trailing slash
  // must not show up doubled in the results.
  VirtualDir("\\", "/recv/root/");
  // Forward slashes, outer slashes and capitals in a configured prefix make no difference:
  // deep\er\c still finds it.
  VirtualDir("/Deep/Er/", "/recv/deeper");
  // An empty folder refuses the paths under its prefix; they do not fall back to the root, which
  // would have given /recv/root/Empty/f.
  VirtualDir("Empty", "");
  ReceiveDirectoryMap map;
  ExpectMaps(map,
             {
                 {"Data\\x\\y.txt", "/recv/data/x/y.txt"},
                 {"DATA\\z", "/recv/data/z"},  // letter case is ignored
                 {"\\Data\\z", "/recv/data/z"},  // a leading backslash is relative too
                 {"Other\\b.txt", "/recv/root/Other/b.txt"},
                 {"Database\\b", "/recv/root/Database/b"},
                 {"deep\\er\\c", "/recv/deeper/c"},
                 {"/etc/passwd", "/recv/root/etc/passwd"},
                 {"Data\\.\\x\\\\y", "/recv/data/x/y"},
                 {"Empty\\f", "refused"},
                 {"C:\\f.txt", "/recv/root/C/f.txt"},  // a drive becomes a folder
                 {"C:f.txt", "/recv/root/C/f.txt"},
                 {"\\\\server\\share\\f", "/recv/root/server/share/f"},
                 // What a sender may not name, whatever it maps to.
                 {"..\\etc\\passwd", "refused"},
                 {"Data\\..\\..\\x", "refused"},
                 {"Data\\x\\..", "refused"},
                 {"a\"b", "refused"},
                 {"a\nb", "refused"},
                 {"a\rb", "refused"},
                 {"a\x01" "b", "refused"},
                 {"a\x7f", "refused"},
                 {"C:\\..\\x", "refused"},
             },
             "absolute and network paths refused");
  EXPECT_EQ(Map(map, std::string(259, 'a')), "refused");  // with the leading backslash too long
  // The backslash is written out here, giving the same 260 characters, which leave no room for the
  // terminating null in 260 bytes.
  EXPECT_EQ(Map(map, std::string("\\").append(259, 'a')), "refused");
  // "/recv/data/x" is 12 characters, so 13 bytes just hold it with its null. With 12 the map
  // refuses instead of cutting the path short.
  EXPECT_EQ(Map(map, "Data\\x", 13), "/recv/data/x");
  EXPECT_EQ(Map(map, "Data\\x", 12), "refused");
}

TEST_F(ReceiveDirectories, TheReceiveFolderOfALocalPathIsTheLongestMappedFolderHoldingIt) {
  VirtualDir("Data", "/recv/data/");
  // The doubled slash is cleaned up: the rows expect /recv/root. They also show that a match ends
  // at a folder boundary (/recv/rootless is outside) and that the folder itself does not count as
  // held by itself.
  VirtualDir("\\", "/recv//root");
  VirtualDir("Inside", "/recv/root/inside");
  ReceiveDirectoryMap map;
  const struct {
    const char* local;
    const char* folder;
  } rows[] = {{"/recv/data/x/y", "/recv/data"},          {"/recv/root/a", "/recv/root"},
              {"/recv/root/inside/b", "/recv/root/inside"}, {"/recv/rootless/c", ""},
              {"/recv/root", ""},                           {"/elsewhere/f", ""}};
  for (const auto& row : rows) EXPECT_EQ(map.ReceiveFolderOf(row.local), row.folder) << row.local;
}

TEST_F(ReceiveDirectories, AbsoluteAndNetworkPathsWhenAllowed) {
  VirtualDir("\\", "/recv/root");
  // With neither value set, as in the prefix test, drive and server names become folders below the
  // root. Allowed, C:\srv\f.txt loses its drive and becomes /srv/f.txt, while ".." and quotes are
  // refused as before.
  SetDword("AllowAbsolutePaths", 1);
  SetDword("AllowNetworkPaths", 1);
  ReceiveDirectoryMap map;
  ExpectMaps(map,
             {
                 {"C:\\srv\\f.txt", "/srv/f.txt"},
                 {"d:f.txt", "/f.txt"},
                 {"\\\\server\\share\\f", "/server/share/f"},
                 {"//server/share/g", "/server/share/g"},
                 {"\\plain", "/recv/root/plain"},
                 {"C:\\srv\\..\\etc", "refused"},
                 {"\\\\server\\share\\a\"b", "refused"},
             },
             "both allowed");
}

TEST_F(ReceiveDirectories, InstallBaseGivesTheRootAndTheTemporaryFolder) {
  // Built before any setting exists, so there is no root and no temporary folder to fall back on.
  ReceiveDirectoryMap none;
  EXPECT_EQ(Map(none, "a.txt"), "refused");
  EXPECT_EQ(Temp(none, "/x/a.txt"), "refused");

  InstallBase("/station/");
  ReceiveDirectoryMap map;
  EXPECT_EQ(Map(map, "a.txt"), "/station/Incoming/a.txt");
  EXPECT_EQ(Temp(map, "/station/Incoming/a.txt"), "/station/Temp");

  // A root of its own wins over InstallBase, as does a DefaultTemp.
  VirtualDir("\\", "/elsewhere");
  TempStorage("DefaultTemp", "/spool/");
  ReceiveDirectoryMap configured;
  EXPECT_EQ(Map(configured, "a.txt"), "/elsewhere/a.txt");
  EXPECT_EQ(Temp(configured, "/elsewhere/a.txt"), "/spool");
  // "/spool" needs 7 bytes with its null.
  EXPECT_EQ(Temp(configured, "/elsewhere/a.txt", 6), "refused");
}

TEST_F(ReceiveDirectories, TemporaryFolderOverridesArePlainPrefixes) {
  Override("/recv/d", "/tmp-e");
  Override("\\recv\\d\\inner", "/tmp-inner");
  TempStorage("DefaultTemp", "/spool");
  ReceiveDirectoryMap map;
  EXPECT_EQ(Temp(map, "/recv/d/x.txt"), "/tmp-e");
  // Overrides compare characters, not folders, so /recv/d also covers /recv/dOther, unlike the
  // boundary kept by ReceiveFolderOf.
  EXPECT_EQ(Temp(map, "/recv/dOther/y"), "/tmp-e");
  EXPECT_EQ(Temp(map, "/RECV/D/x.txt"), "/tmp-e");
  EXPECT_EQ(Temp(map, "/recv/d/inner/z"), "/tmp-inner");  // the longest prefix first
  EXPECT_EQ(Temp(map, "/recv/e/x.txt"), "/spool");
  EXPECT_EQ(Temp(map, "/recv/d/x.txt", 6), "refused");
}

TEST_F(ReceiveDirectories, DriveRelativeTemporaryFolderSitsAtTheFileSystemRoot) {
  // Set together with DefaultTemp, this one wins for an absolute destination; the relative path at
  // the end gets DefaultTemp.
  TempStorage("DefaultLocalDriveTemp", "\\Spool\\");
  TempStorage("DefaultTemp", "/spool");
  ReceiveDirectoryMap map;
  const std::string local = home_.folder().path() + "/not/yet/there.txt";
  const std::string temp = Temp(map, local);
  ASSERT_NE(temp, "refused");
  // Guards the subtraction below: a shorter string would wrap the unsigned position and make
  // substr throw.
  ASSERT_GE(temp.size(), 6u);
  ASSERT_EQ(temp.substr(temp.size() - 6), "/Spool");
  // Removing "/Spool" from "/mnt/Spool" leaves "/mnt", but from "/Spool" alone it leaves nothing,
  // which stands for "/".
  const std::string root = temp.size() == 6 ? "/" : temp.substr(0, temp.size() - 6);
  EXPECT_EQ(local.compare(0, root.size(), root), 0) << root;
  // The root is on the destination's file system, and its parent is not.
  struct stat at, top, above;
  ASSERT_EQ(stat(home_.folder().path().c_str(), &at), 0);
  ASSERT_EQ(stat(root.c_str(), &top), 0);
  EXPECT_EQ(top.st_dev, at.st_dev);
  // The parent of "/" is "/" itself, so the device comparison would fail there.
  if (root != "/") {
    ASSERT_EQ(stat((root + "/..").c_str(), &above), 0);
    EXPECT_NE(above.st_dev, at.st_dev);
  }
  EXPECT_EQ(Temp(map, "relative/x"), "/spool");
}

TEST_F(ReceiveDirectories, OneSignalReloadsEveryMap) {
  VirtualDir("\\", "/old");
  ReceiveDirectoryMap first;
  ReceiveDirectoryMap second;
  VirtualDir("\\", "/new");
  EXPECT_EQ(Map(first, "a"), "/old/a");  // no signal yet
  ASSERT_TRUE(SetNamedEvent(kReceiveDirectoriesEvent));
  EXPECT_EQ(Map(first, "a"), "/new/a");
  EXPECT_EQ(Temp(second, "/x"), "refused");  // a temporary-folder lookup reloads too
  EXPECT_EQ(Map(second, "a"), "/new/a");  // the first map took the signal, and this one follows it as well
  VirtualDir("\\", "/later");
  EXPECT_EQ(Map(first, "a"), "/new/a");  // once per signal
  EXPECT_EQ(Map(second, "a"), "/new/a");
}

// A set-up holds the map steady: one check of the event for all its
// lookups, a signal meanwhile followed from the next one.
TEST_F(ReceiveDirectories, SteadyLookupsFollowASignalOnlyOnceTheyEnd) {
  VirtualDir("\\", "/old");
  ReceiveDirectoryMap map;
  VirtualDir("\\", "/new");
  ASSERT_TRUE(SetNamedEvent(kReceiveDirectoriesEvent));
  {
    // The block matters: the hold ends when steady is destroyed at the closing brace.
    ReceiveDirectoryMap::SteadyLookups steady(map);
    EXPECT_EQ(Map(map, "a"), "/new/a");  // a signal before it is followed at once
    VirtualDir("\\", "/later");
    ASSERT_TRUE(SetNamedEvent(kReceiveDirectoriesEvent));
    EXPECT_EQ(Map(map, "a"), "/new/a");
    EXPECT_EQ(Temp(map, "/x"), "refused");
    // Repeated after the temporary-folder lookup, which would have brought in /later had it
    // followed the signal.
    EXPECT_EQ(Map(map, "a"), "/new/a");
  }
  // No new signal is sent; the one raised during the hold was kept, not lost.
  EXPECT_EQ(Map(map, "a"), "/later/a");
}

TEST(ReceivePathForms, DriveAndNetworkTests) {
  const struct {
    const char* text;
    bool drive;
    bool network;
    // 0 when there is no letter. "1:\x" has the form of a drive path yet yields 0, and "z:" keeps
    // its lower case.
    char letter;
  } cases[] = {
      {"C:\\x", true, false, 'C'}, {"z:", true, false, 'z'},       {"1:\\x", true, false, 0},
      {"\\\\s\\x", false, true, 0}, {"/\\s", false, true, 0},     {"\\x", false, false, 0},
      {"", false, false, 0},         {"C", false, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDrivePath(c.text), c.drive) << c.text;
    EXPECT_EQ(IsNetworkPath(c.text), c.network) << c.text;
    EXPECT_EQ(DriveLetter(c.text), c.letter) << c.text;
  }
  EXPECT_FALSE(IsDrivePath(nullptr));
  EXPECT_FALSE(IsNetworkPath(nullptr));
}

}  // namespace

namespace {

TEST_F(ReceiveDirectories, VirtualPathsNamingAReceiveFolderItselfAreRefused) {
  VirtualDir("\\", "/recv/root/");
  VirtualDir("Data", "/recv/data");
  ReceiveDirectoryMap map;
  // "Data" without a trailing separator passes as a file name, while "Data\" and "Data\." name the
  // folder and are refused.
  const struct {
    const char* virtualPath;
    bool refused;
  } cases[] = {
      {"\\", true},         {".", true},          {"\\.\\", true},     {".\\.\\", true},
      {"/", true},          {"\\\\.", true},     {"Data", false},     {"Data\\", true},
      {"Data\\.", true},    {"root", false},      {"a.txt", false},    {"\\.\\a", false},
  };
  for (const auto& c : cases) {
    char out[260];
    // Starts false, so the refused rows pass only if the map sets it.
    bool names_folder = false;
    const int r = map.MapVirtualPath(out, sizeof out, c.virtualPath, &names_folder);
    EXPECT_EQ(r != 0, c.refused) << c.virtualPath << " -> " << (r == 0 ? out : "refused");
    // Equal to refused in every row, which ties these refusals to the folder reason and not to
    // another one.
    EXPECT_EQ(names_folder, c.refused) << c.virtualPath;
  }
}

}  // namespace
