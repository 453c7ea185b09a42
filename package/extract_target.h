// Where an extracted entry lands: the folder that holds it, reached from the
// destination's own descriptor one component at a time without following a
// link, and the entry's last component inside that folder. Every write of an
// extraction goes through this folder's descriptor (openat, mkdirat,
// renameat), so no link inside the destination can redirect it; the
// destination folder itself may be a link. A link as the last component is
// replaced, never followed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::pkg {

// An entry is written under a hidden name beside its target,
// ".<name>.<8 hex digits>.unpacking" (the name cut to kMaxLeftoverStem bytes), and
// renamed into place when whole; its writer holds a lock on it meanwhile.
inline constexpr size_t kMaxLeftoverStem = 200;
std::string LeftoverName(const char* leaf, const char* id8);
bool IsLeftoverName(std::string_view name);
// Removes the files of that name in the open folder that no writer holds:
// what an extraction that was killed left. One just made and still empty is
// left for the next time (its writer may not hold it yet).
void RemoveLeftovers(int dir);

// The folders of the path last walked below one destination, kept open from
// one extracted entry to the next: entries of a package come folder by
// folder, so most need no walk at all. The destination is checked (made when
// missing) once, when it is first seen. At most `depth` descriptors are kept,
// the destination's included; deeper folders are opened for each entry.
// A descriptor kept stays on the folder it was opened on, so a link put in a
// folder's place later cannot redirect what is written below it. Each folder
// opened has its leftovers removed (RemoveLeftovers). The destination may be
// given as an open folder instead of a path (OpenAt): nothing on the way to
// it is walked again.
class ExtractFolders {
 public:
  static constexpr size_t kDepth = 16;
  explicit ExtractFolders(size_t depth = kDepth) : depth_(depth) {}
  ExtractFolders(const ExtractFolders&) = delete;
  ExtractFolders& operator=(const ExtractFolders&) = delete;
  ~ExtractFolders() { Clear(); }

  // Closes every kept descriptor; the next walk checks the destination again.
  void Clear() { KeepLevels(0); }

  // The descriptor of `folders` ("/"-separated components, none for the
  // destination itself) below the destination, making missing folders. When
  // *owned comes back true the caller closes it; otherwise it stays valid
  // until the next call or Clear. -1 with errno set on failure.
  int Open(const char* destination, std::string_view folders, bool* owned);
  // The same below the open folder `destination_fd` (the caller's; its path
  // text `destination` names it in the paths handed back).
  int OpenAt(int destination_fd, const char* destination, std::string_view folders, bool* owned);

 private:
  // Level 0 opened as dir (-1: failed), then the walk below it.
  int Start(std::string_view key, int dir, std::string_view folders, bool* owned);
  int Walk(int dir, bool own, std::string_view folders, bool* owned);
  struct Level {
    std::string name;  // the folder's component; the destination's text for level 0
    int fd;
  };
  void KeepLevels(size_t count);

  size_t depth_;
  std::vector<Level> levels_;
};

class ExtractTarget {
 public:
  ExtractTarget() = default;
  ExtractTarget(const ExtractTarget&) = delete;
  ExtractTarget& operator=(const ExtractTarget&) = delete;
  ~ExtractTarget();

  // Opens the destination (made when missing; none or a blank one is the
  // working folder) and, below it, every folder of the relative path, making
  // the missing ones. The relative path is one that SafeRelativePath gave.
  // False, with errno set, when a folder cannot be opened or made, when a
  // folder of the path is a link or no folder, or when the joined path does
  // not fit a package path buffer.
  bool Open(const char* destination, const std::string& relative);
  // The same through folders kept open from earlier entries; Dir() is then
  // valid until `folders` is next used.
  bool Open(ExtractFolders& folders, const char* destination, const std::string& relative);
  // Below the open folder destination_fd when it is not -1 (destination its path text).
  bool Open(ExtractFolders& folders, int destination_fd, const char* destination, const std::string& relative);

  int Dir() const { return dir_; }
  const char* Leaf() const { return leaf_.c_str(); }
  // The destination and the relative path joined: the path handed back.
  const std::string& Path() const { return path_; }

 private:
  void Reset();

  int dir_ = -1;
  bool owned_ = false;
  std::string leaf_;
  std::string path_;
};

}  // namespace tovra::pkg
