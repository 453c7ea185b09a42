/*
 * Turns a sender's path into a normalized local one, picks the temporary folder for a local path
 * and finds the receive folder a path lies in. Each lookup first follows a pending settings
 * signal, then copies what it needs under mu_ and does its file system work with the lock
 * released. Mapped paths pass through one final step that normalizes them, refuses unwanted ones
 * and copies the result out. Load replaces the tables in place, so it runs with mu_ held, and it
 * leaves them sorted so that the first matching prefix is the longest.
 */
#include "receiver/core/receive_directory_map.h"

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "plugin/registry_read.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr const char* kReceiveKey = "Software\\Vequor\\Tovra\\Receive";
constexpr const char* kVirtualDirKey = "Software\\Vequor\\Tovra\\Receive\\VirtualDir";
constexpr const char* kTempStorageKey = "Software\\Vequor\\Tovra\\Receive\\TempStorage";
constexpr const char* kOverridesKey = "Software\\Vequor\\Tovra\\Receive\\TempStorage\\Overrides";
constexpr const char* kSetupKey = "Software\\Vequor\\Tovra\\Setup";

// The settings' and senders' texts are at most this long with their NUL.
constexpr unsigned kPathBuffer = 260;
constexpr std::size_t kLongestPath = 259;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() && EqualNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

// The REG_SZ values of a key whose names and data fit the path buffer.
std::vector<std::pair<std::string, std::string>> ReadPathValues(const char* key_path) {
  std::vector<std::pair<std::string, std::string>> values;
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, key_path) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    char name[kPathBuffer];
    char data[kPathBuffer];
    DWORD name_len = sizeof name, data_len = sizeof data, type = 0;
    // A value that does not fit or is not REG_SZ is passed over and the enumeration goes on; only
    // the end of the values stops it.
    const LONG r = key.EnumValue(i, name, &name_len, &type, data, &data_len);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    // The data may or may not carry its NUL, so the text ends at the first NUL or at data_len,
    // whichever comes first.
    values.emplace_back(std::string(name, name_len), std::string(data, strnlen(data, data_len)));
  }
  return values;
}

// A missing setting reads as an empty text, so callers treat absent and empty alike.
std::string ReadPathSetting(const char* key_path, const char* name) {
  char text[kPathBuffer];
  return ReadRegistryString(HKEY_LOCAL_MACHINE, key_path, name, text, sizeof text) ? text : "";
}

void DropTrailingSeparator(std::string& s) {
  if (!s.empty() && IsSeparator(s.back())) s.pop_back();
}

// Takes an unsigned char because bytes from 0x80 up must pass: as negative chars they would
// compare below 0x20 and be refused.
bool Refused(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"'; }

// The absolute, normalized form of a local path ("//" and "." folded); false
// for a ".." component or a character that no received path may hold.
bool FullLocalPath(const std::string& path, std::string& out) {
  std::string whole = path;
  if (whole.empty() || whole[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    whole = std::string(cwd) + "/" + whole;
  }
  out.clear();
  std::size_t pos = 0;
  // Rebuilds the path from its components, each with one '/' before it: "/a//./b/" becomes "/a/b".
  // A ".." fails the whole path instead of being resolved, also when it would stay inside the
  // folder.
  while (pos < whole.size()) {
    std::size_t end = whole.find('/', pos);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    for (char c : part) {
      if (Refused(static_cast<unsigned char>(c))) return false;
    }
    out += '/';
    out += part;
  }
  // A path of nothing but slashes and dots, such as "/./", leaves no component and stands for the
  // root.
  if (out.empty()) out.push_back('/');
  return true;
}

// Counts the NUL: a text of 259 characters needs dst_size 260. On failure dst is left untouched.
int CopyOut(char* dst, unsigned dst_size, const std::string& text) {
  if (!dst || text.size() + 1 > dst_size) return -1;
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

// The test of text[0] keeps text[1] from being read past the end of an empty string.
bool IsDrivePath(const char* text) { return text && text[0] && text[1] == ':'; }

bool IsNetworkPath(const char* text) { return text && IsSeparator(text[0]) && IsSeparator(text[1]); }

char DriveLetter(const char* text) {
  if (!IsDrivePath(text)) return 0;
  const char c = text[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : 0;
}

// Climbs first to the nearest ancestor that exists, then on while the parent has the same device
// number. With a file system mounted at /data, "/data/in/new/f" stops first at "/data/in" if "new"
// does not exist, then at "/data", since "/" is on another device.
std::string FileSystemRoot(const std::string& path) {
  std::string at = path;
  struct stat st;
  while (at.size() > 1 && stat(at.c_str(), &st) != 0) {
    const std::size_t slash = at.find_last_of('/');
    at = slash == std::string::npos || slash == 0 ? "/" : at.substr(0, slash);
  }
  if (stat(at.c_str(), &st) != 0) return "/";
  while (at.size() > 1) {
    const std::size_t slash = at.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : at.substr(0, slash);
    struct stat up;
    if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    at = parent;
  }
  return at;
}

ReceiveDirectoryMap::ReceiveDirectoryMap(const std::string& event_name) : event_name_(event_name) {
  event_ = NamedEvent::Create(event_name_, false);
  // A signal that came before this map loaded is one it need not follow.
  if (event_) seen_ = event_->Signals();
  // The signal count was taken before the settings are read, so a signal that arrives during Load
  // still differs from seen_ and brings another load at a later lookup.
  std::lock_guard<std::mutex> lock(mu_);
  Load();
}

ReceiveDirectoryMap& ModuleReceiveDirectories() {
  static ReceiveDirectoryMap map;
  return map;
}

namespace {
// The map whose SteadyLookups this thread holds, if any.
thread_local const ReceiveDirectoryMap* tSteadyMap = nullptr;
}  // namespace

// Cleared before the reload because ReloadWhenSignalled returns at once for the steady map: a
// nested instance for the same map would otherwise never look at the event. A thread has one
// steady map at a time, so instances must end in the reverse order of their making.
ReceiveDirectoryMap::SteadyLookups::SteadyLookups(ReceiveDirectoryMap& map) : previous_(tSteadyMap) {
  tSteadyMap = nullptr;
  map.ReloadWhenSignalled();
  tSteadyMap = &map;
}

ReceiveDirectoryMap::SteadyLookups::~SteadyLookups() { tSteadyMap = previous_; }

void ReceiveDirectoryMap::ReloadWhenSignalled() {
  // Each lookup would read the event (a system call) for the same answer.
  if (tSteadyMap == this) return;
  // Another process may hold the event; this map then keeps its settings
  // until the event can be had.
  std::shared_ptr<NamedEvent> event;
  {
    // event_mu_ covers only the creation and the copy of the pointer; the copy keeps the event
    // alive while its signals are read without the lock.
    std::lock_guard<std::mutex> lock(event_mu_);
    if (!event_) event_ = NamedEvent::Create(event_name_, false);
    event = event_;
  }
  if (!event) return;
  // Every signal that the process took from the event since this map last
  // loaded, by this map or another module's, is one this map has not
  // followed yet.
  const std::uint64_t signals = event->Signals();
  // The exchange lets one of several threads that see the same new count do the load. Signals add
  // up: going from 3 to 5 costs one load, not two.
  if (seen_.exchange(signals) == signals) return;
  std::lock_guard<std::mutex> lock(mu_);
  Load();
}

void ReceiveDirectoryMap::Load() {
  virtual_.clear();
  overrides_.clear();
  std::string install_base = ReadPathSetting(kSetupKey, "InstallBase");
  DropTrailingSeparator(install_base);

  bool has_root = false;
  for (auto& [name, folder] : ReadPathValues(kVirtualDirKey)) {
    std::replace(name.begin(), name.end(), '/', '\\');
    const bool whole = !name.empty() && name.front() == '\\' && name.back() == '\\';
    // Gives each prefix a backslash at both ends, so that a match ends at a whole folder name:
    // "Docs" becomes "\Docs\", which does not match "\Docs2\f". An empty name becomes "\", the
    // root.
    if (!whole) {
      if (name.empty() || name.front() != '\\') name.insert(name.begin(), '\\');
      if (name.back() != '\\') name.push_back('\\');
      if (name.size() > kLongestPath) continue;
    }
    // A root entry counts even when its folder is empty: the default folder is then not added, and
    // paths that only the root matches are refused.
    has_root = has_root || name == "\\";
    virtual_.push_back({name, folder});
  }
  for (auto& [name, folder] : ReadPathValues(kOverridesKey)) {
    std::replace(name.begin(), name.end(), '\\', '/');  // local paths are in POSIX form
    overrides_.push_back({name, folder});
  }
  const std::string incoming = install_base + "/Incoming";
  if (!has_root && !install_base.empty() && incoming.size() <= kLongestPath) virtual_.push_back({"\\", incoming});
  // Lookups take the first match, so "\A\B\" must stand before "\A\" and the root last. The stable
  // sort keeps entries of equal length in the order they were read.
  const auto longest_first = [](const Entry& a, const Entry& b) { return a.prefix.size() > b.prefix.size(); };
  std::stable_sort(virtual_.begin(), virtual_.end(), longest_first);
  std::stable_sort(overrides_.begin(), overrides_.end(), longest_first);

  drive_temp_ = ReadPathSetting(kTempStorageKey, "DefaultLocalDriveTemp");
  // Kept without outer separators, since lookups append it to a root that ends in '/': "/tmp/rx/"
  // is stored as "tmp/rx".
  if (!drive_temp_.empty() && IsSeparator(drive_temp_.front())) drive_temp_.erase(0, 1);
  DropTrailingSeparator(drive_temp_);
  default_temp_ = ReadPathSetting(kTempStorageKey, "DefaultTemp");
  DropTrailingSeparator(default_temp_);
  if (default_temp_.empty() && !install_base.empty()) {
    const std::string temp = install_base + "/Temp";
    if (temp.size() <= kLongestPath) default_temp_ = temp;
  }
  int flag = 0;
  if (ReadRegistryDword(HKEY_LOCAL_MACHINE, kReceiveKey, "AllowAbsolutePaths", &flag)) allow_absolute_ = flag != 0;
  if (ReadRegistryDword(HKEY_LOCAL_MACHINE, kReceiveKey, "AllowNetworkPaths", &flag)) allow_network_ = flag != 0;
}

int ReceiveDirectoryMap::MapVirtualPath(char* dst, unsigned dst_size, const char* virtual_path, bool* names_folder) {
  if (names_folder) *names_folder = false;
  ReloadWhenSignalled();
  if (!virtual_path) return -1;
  const std::string v = virtual_path;
  bool allow_absolute, allow_network;
  {
    // The flags are copied and the lock released because FinishReceivedPath takes mu_ itself, and
    // a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(mu_);
    allow_absolute = allow_absolute_;
    allow_network = allow_network_;
  }
  const bool drive = IsDrivePath(virtual_path);
  if (drive && allow_absolute) {
    std::string rooted(1, '/');  // one root on this system: the drive goes
    // "C:\dir\f" gives "//dir/f" here, which normalizing folds to "/dir/f"; "C:f" gives "/f".
    rooted += ToSlashes(v.substr(2));
    return FinishReceivedPath(dst, dst_size, rooted, names_folder);
  }
  if (!drive && IsNetworkPath(virtual_path) && allow_network) {
    return FinishReceivedPath(dst, dst_size, ToSlashes(v), names_folder);
  }
  if (v.size() >= kPathBuffer) return -1;
  std::string p = v;
  if (p.empty() || p[0] != '\\') {
    // One character less is allowed here, as the leading backslash is still to be added.
    if (v.size() >= kLongestPath) return -1;
    p.insert(p.begin(), '\\');
  }
  if (drive) {
    // The drive letter becomes a first folder name.
    std::string folded;
    // Each colon becomes a backslash and swallows one that follows: "\C:\f.txt" and "\C:f.txt"
    // both give "\C\f.txt". The text never grows, so the length checked above still holds.
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i] != ':') {
        folded += p[i];
        continue;
      }
      folded += '\\';
      if (i + 1 < p.size() && p[i + 1] == '\\') ++i;
    }
    p = folded;
  }
  std::string r;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = std::find_if(virtual_.begin(), virtual_.end(),
                                 [&](const Entry& e) { return StartsWithNoCase(p, e.prefix); });
    if (it == virtual_.end() || it->folder.empty()) return -1;
    r = it->folder;
    // The matched prefix includes its closing backslash, so the folder needs a separator of its
    // own: "\Docs\a\f" under "\Docs\" mapped to "/srv/docs" gives "/srv/docs/a/f".
    if (!IsSeparator(r.back())) r += '/';
    r += ToSlashes(p.substr(it->prefix.size()));
  }
  if (r.size() >= kPathBuffer) return -1;
  return FinishReceivedPath(dst, dst_size, r, names_folder);
}

int ReceiveDirectoryMap::FinishReceivedPath(char* dst, unsigned dst_size, const std::string& path,
                                            bool* names_folder) {
  std::string full;
  if (!FullLocalPath(path, full)) return -1;
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : virtual_) folders.push_back(e.folder);
  }
  // Data received for a folder's own path would wait in the temporary folder
  // for good: a folder is in the way of its delivery.
  for (const std::string& folder : folders) {
    // Both sides are compared in full form, so different spellings of a folder count as the same.
    // Paths let through as absolute or network paths are checked here too.
    std::string receive_folder;
    if (FullLocalPath(ToSlashes(folder), receive_folder) && receive_folder == full) {
      if (names_folder) *names_folder = true;
      return -1;
    }
  }
  return CopyOut(dst, dst_size, full);
}

std::vector<std::string> ReceiveDirectoryMap::TempFolders() {
  ReloadWhenSignalled();
  std::vector<std::string> folders;
  std::vector<std::string> receive_folders;
  std::string drive_temp;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!default_temp_.empty()) folders.push_back(default_temp_);
    for (const Entry& e : overrides_) folders.push_back(e.folder);
    for (const Entry& e : virtual_) receive_folders.push_back(e.folder);
    drive_temp = drive_temp_;
  }
  if (!drive_temp.empty()) {
    for (const std::string& f : receive_folders) {
      std::string root = FileSystemRoot(ToSlashes(f));
      if (root.back() != '/') root += '/';
      folders.push_back(root + drive_temp);
    }
  }
  // Separators go first so that "/t" and "/t/" compare equal, and the sort puts equal folders side
  // by side, as std::unique removes only neighbours. Receive folders on one file system all yield
  // the same drive folder.
  for (std::string& f : folders) DropTrailingSeparator(f);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

int ReceiveDirectoryMap::MapTempFolder(char* dst, unsigned dst_size, const char* local_path) {
  ReloadWhenSignalled();
  if (!local_path) return -1;
  const std::string l = local_path;
  std::string drive_temp, default_temp;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // An override wins over the drive folder, and that over the default. An override whose folder
    // does not fit dst fails the call; the others are not tried.
    for (const Entry& e : overrides_) {
      if (StartsWithNoCase(l, e.prefix)) return CopyOut(dst, dst_size, e.folder);
    }
    drive_temp = drive_temp_;
    default_temp = default_temp_;
  }
  // With "tmp/rx" set, a file on a file system mounted at /data gets "/data/tmp/rx". A path that
  // does not start with '/' falls through to the default.
  if (!drive_temp.empty() && !l.empty() && l[0] == '/') {
    std::string root = FileSystemRoot(l);
    if (root.back() != '/') root += '/';
    return CopyOut(dst, dst_size, root + drive_temp);
  }
  if (!default_temp.empty()) return CopyOut(dst, dst_size, default_temp);
  return -1;
}

std::string ReceiveDirectoryMap::ReceiveFolderOf(const std::string& local_path) {
  ReloadWhenSignalled();
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : virtual_) folders.push_back(e.folder);
  }
  std::string best;
  for (const std::string& folder : folders) {
    std::string full;
    if (folder.empty() || !FullLocalPath(folder, full)) continue;
    // The character after the folder must be '/': "/srv/in" holds "/srv/in/f" but neither
    // "/srv/inbox/f" nor itself. The root is a case of its own, as it already ends in that slash.
    // The comparison is by text, so local_path must be normalized like the folder.
    const bool below = full == "/" || (local_path.size() > full.size() && local_path.compare(0, full.size(), full) == 0 &&
                                       local_path[full.size()] == '/');
    // virtual_ is ordered by the length of its prefixes, not of its folders, so all entries are
    // compared.
    if (below && full.size() > best.size()) best = full;
  }
  return best;
}

}  // namespace tovra
