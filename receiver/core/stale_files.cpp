#include "receiver/core/stale_files.h"

#include "platform/process_tally.h"
#include "receiver/core/receive_budget.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/refusal_log.h"

#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;

// "-?[0-9]+" with no more digits than a 32-bit id has.
bool IsId(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The transmission id of a name the receivers make, or "" for any other.
std::string ResumeId(std::string_view name) {
  if (!EndsWith(name, ".ZTI")) return "";
  name.remove_suffix(4);
  return IsId(name) ? std::string(name) : "";
}

bool IsNumber(std::string_view s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<name>.<id>.ZDT", or "<name>.<id>_<file index>.ZDT" for one of two files
// of a transmission that share a name.
std::string DataId(std::string_view name) {
  if (!EndsWith(name, ".ZDT")) return "";
  name.remove_suffix(4);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string_view id = name.substr(dot + 1);
  if (const std::size_t cut = id.find('_'); cut != std::string_view::npos) {
    if (!IsNumber(id.substr(cut + 1))) return "";
    id = id.substr(0, cut);
  }
  return IsId(id) ? std::string(id) : "";
}

// "<data file name>.repair-<n>" or ".inflate-<n>": what a repair or a
// decompression writes before it takes the data file's place.
bool IsPartialResult(std::string_view name) {
  for (std::string_view kind : {".repair-", ".inflate-"}) {
    const std::size_t at = name.rfind(kind);
    if (at == std::string_view::npos) continue;
    if (IsNumber(name.substr(at + kind.size())) && !DataId(name.substr(0, at)).empty()) return true;
  }
  return false;
}

struct Found {
  int folder;  // index into the folder list
  std::string name;
  std::uint64_t size;
  bool resume;
  dev_t device;
  std::uint64_t allocated;  // the disk it takes
};

struct Transmission {
  std::int64_t last_heard = 0;
  std::vector<Found> files;
};

void Scan(int index, const std::string& folder, bool resume, std::map<std::string, Transmission>& found) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const int fd = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    const std::string id = resume ? ResumeId(name) : DataId(name);
    if (id.empty()) continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    Transmission& t = found[id];
    t.last_heard = std::max<std::int64_t>(t.last_heard, st.st_mtim.tv_sec);
    t.files.push_back({index, std::string(name), static_cast<std::uint64_t>(st.st_size), resume, st.st_dev,
                       static_cast<std::uint64_t>(st.st_blocks) * 512});
  }
  closedir(dir);
}

// Removes the entry unless a live reception holds it; the lock is taken on
// the entry itself (never through a link) and kept over the unlink.
bool RemoveUnheld(const std::string& folder, const std::string& name) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool removed = false;
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    removed = unlinkat(dir, name.c_str(), 0) == 0;
  }
  if (fd >= 0) close(fd);
  close(dir);
  return removed;
}

// Removes every file of a transmission, or none when a live reception holds
// any of them: a live reception holds its resume file, but a data file kept
// from an earlier sending is never opened again. Each file is locked (on
// the entry itself, never through a link) before the first is removed, the
// resume file first, so that no reception takes the transmission up
// between; the resume file goes last. A file gone meanwhile is left out.
// The files removed, in `removed`, with their sizes as they were then.
bool RemoveWhole(const std::vector<std::string>& folders, const Transmission& t, std::vector<Found>& removed) {
  struct Locked {
    int dir;
    int fd;
    Found found;
  };
  std::vector<const Found*> order;
  for (const Found& f : t.files) order.push_back(&f);
  std::stable_partition(order.begin(), order.end(), [](const Found* f) { return f->resume; });
  std::vector<Locked> locked;
  bool held = false;
  for (const Found* f : order) {
    const int dir = open(folders[f->folder].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) continue;
    const int fd = openat(dir, f->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      close(dir);
      continue;
    }
    Found now = *f;
    now.size = static_cast<std::uint64_t>(st.st_size);
    now.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    locked.push_back({dir, fd, now});
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      held = true;
      break;
    }
  }
  if (!held) {
    std::stable_partition(locked.begin(), locked.end(), [](const Locked& l) { return !l.found.resume; });
    for (const Locked& l : locked) {
      if (unlinkat(l.dir, l.found.name.c_str(), 0) == 0) removed.push_back(l.found);
    }
  }
  for (const Locked& l : locked) {
    close(l.fd);
    close(l.dir);
  }
  return !held;
}

std::string Day(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// Whether a live reception holds a file of the transmission now (the locks
// are let go at once).
bool Held(const std::vector<std::string>& folders, const Transmission& t) {
  for (const Found& f : t.files) {
    const int dir = open(folders[f.folder].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) continue;
    const int fd = openat(dir, f.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    close(dir);
    if (held) return true;
  }
  return false;
}

// What the receivers left in these folders, by transmission id; `folders`
// the temporary folders and then the resume folder.
std::map<std::string, Transmission> ReadStorage(const std::vector<std::string>& temp_folders,
                                                const std::string& resume_folder, std::vector<std::string>& folders) {
  folders = temp_folders;
  folders.push_back(resume_folder);
  std::map<std::string, Transmission> found;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].empty()) continue;
    const bool resume = i + 1 == folders.size();
    // A temporary folder that is also the resume folder is read once, for
    // both kinds.
    if (!resume && folders[i] == resume_folder) continue;
    Scan(static_cast<int>(i), folders[i], false, found);
    if (resume) Scan(static_cast<int>(i), folders[i], true, found);
  }
  return found;
}

// What giving up a transmission at rest would free of what is wanted.
using Frees = std::function<std::uint64_t(const Transmission&)>;

// The transmissions the storage held when last read, the one heard of least
// lately first, for the module's receptions to give way to: read again when
// older than kRereadSeconds, so that a sender who left many small files
// cannot make every new reception read them all.
struct AtRest {
  std::mutex lock;
  std::string read_from;  // the folders it was read from, joined
  std::int64_t read_at = -1;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, Transmission>> oldest_first;
  std::vector<bool> gone;
  std::size_t first = 0;  // those before it are all gone
  bool fresh = false;     // read in this call
};
constexpr std::int64_t kRereadSeconds = 2;

std::int64_t SteadySeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec;
}

AtRest& ModuleAtRest() {
  static AtRest at_rest;
  return at_rest;
}

// Reads the storage into at_rest unless it was lately (or, when `again`, in
// this very call: it was read after the last give-way); true when read now.
bool ReadAtRest(AtRest& at_rest, const std::vector<std::string>& temp_folders, const std::string& resume_folder,
                bool again) {
  std::string from = resume_folder;
  for (const std::string& f : temp_folders) from += "\n" + f;
  const std::int64_t now = SteadySeconds();
  const bool lately = from == at_rest.read_from && at_rest.read_at >= 0 && now - at_rest.read_at < kRereadSeconds;
  if (lately && (!again || at_rest.fresh)) return false;
  std::map<std::string, Transmission> found = ReadStorage(temp_folders, resume_folder, at_rest.folders);
  at_rest.oldest_first.assign(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  std::stable_sort(at_rest.oldest_first.begin(), at_rest.oldest_first.end(),
                   [](const auto& a, const auto& b) { return a.second.last_heard < b.second.last_heard; });
  at_rest.gone.assign(at_rest.oldest_first.size(), false);
  at_rest.first = 0;
  at_rest.read_from = from;
  at_rest.read_at = now;
  at_rest.fresh = true;
  return true;
}

std::uint64_t ResumeBytes(const Transmission& t) {
  std::uint64_t n = 0;
  for (const Found& f : t.files) n += f.resume ? f.size : 0;
  return n;
}

// Gives up whole transmissions at rest other than `keep`, the one heard of
// least lately first, until `wanted` bytes are freed; only when those found
// would free them, so that nothing is given up in vain. One line each.
// Whether the bytes were freed.
bool GiveWay(AtRest& at_rest, const std::string& keep, std::uint64_t wanted, const Frees& frees, const char* why,
             RefusalLog* log) {
  auto& list = at_rest.oldest_first;
  while (at_rest.first < list.size() && at_rest.gone[at_rest.first]) ++at_rest.first;
  // The oldest that would make the room, none held now.
  std::vector<std::size_t> chosen;
  std::uint64_t there = 0;
  for (std::size_t i = at_rest.first; i < list.size() && there < wanted; ++i) {
    if (at_rest.gone[i] || list[i].first == keep) continue;
    const std::uint64_t n = frees(list[i].second);
    if (n == 0 || Held(at_rest.folders, list[i].second)) continue;
    chosen.push_back(i);
    there += n;
  }
  if (there < wanted) return false;
  std::uint64_t freed = 0;
  for (std::size_t i : chosen) {
    const auto& [id, t] = list[i];
    Transmission given;
    if (!RemoveWhole(at_rest.folders, t, given.files)) continue;  // a live reception took it up
    at_rest.gone[i] = true;
    const std::vector<Found>& removed = given.files;
    freed += frees(given);
    ResumeGrant::Removed(ResumeBytes(given));
    if (removed.empty()) continue;  // gone meanwhile (by hand, say)
    RefusalLog::To(log,
                   "Receiver Gave up incomplete transmission <%s>, not heard of since %s (%zu files), for transmission"
                   " <%s>: %s",
                   id.c_str(), Day(t.last_heard).c_str(), removed.size(), keep.c_str(), why);
  }
  return freed >= wanted;
}

std::string IdText(std::uint32_t id) { return std::to_string(static_cast<std::int32_t>(id)); }

}  // namespace

bool MakeResumeRoom(const std::vector<std::string>& temp_folders, const std::string& resume_folder,
                    std::uint32_t id, std::uint64_t wanted, std::uint64_t limit, RefusalLog* log) {
  AtRest& at_rest = ModuleAtRest();
  std::lock_guard<std::mutex> hold(at_rest.lock);
  at_rest.fresh = false;
  // What was read lately first; when that cannot make the room, the folder
  // as it is now (files removed by hand, transmissions left since).
  for (bool again : {false, true}) {
    if (ReadAtRest(at_rest, temp_folders, resume_folder, again)) {
      std::uint64_t bytes = 0;
      for (const auto& [name, t] : at_rest.oldest_first) bytes += ResumeBytes(t);
      ResumeGrant::Recount(bytes);
    } else if (again) {
      return false;  // read just now
    }
    const std::uint64_t in_use = ResumeGrant::InUse();
    if (wanted <= limit && in_use <= limit - wanted) return true;
    if (GiveWay(at_rest, IdText(id), in_use + wanted - limit, ResumeBytes,
                "the resume folder's budget (ResumeFolderLimitMB) is full", log)) {
      return true;
    }
  }
  return false;
}

bool MakeDiskRoom(const std::vector<std::string>& temp_folders, const std::string& resume_folder, std::uint32_t id,
                  const std::string& folder, std::uint64_t floor, RefusalLog* log) {
  struct stat disk;
  const std::int64_t free = FreeBytes(folder);
  if (free < 0 || static_cast<std::uint64_t>(free) >= floor) return true;
  if (stat(folder.c_str(), &disk) != 0) return false;
  AtRest& at_rest = ModuleAtRest();
  std::lock_guard<std::mutex> hold(at_rest.lock);
  at_rest.fresh = false;
  const dev_t device = disk.st_dev;
  const auto on_disk = [device](const Transmission& t) {
    std::uint64_t n = 0;
    for (const Found& f : t.files) n += f.device == device ? f.allocated : 0;
    return n;
  };
  for (bool again : {false, true}) {
    if (!ReadAtRest(at_rest, temp_folders, resume_folder, again) && again) return false;
    if (GiveWay(at_rest, IdText(id), floor - static_cast<std::uint64_t>(free), on_disk,
                "the disk of its temporary data is below MinimumFreeSpaceMB", log)) {
      return true;
    }
  }
  return false;
}

ExpiryPass ExpireStaleFiles(const std::vector<std::string>& temp_folders, const std::string& resume_folder,
                            std::int64_t now, std::uint32_t days, RefusalLog* log,
                            std::optional<std::uint32_t> heard) {
  std::vector<std::string> folders;
  std::map<std::string, Transmission> found = ReadStorage(temp_folders, resume_folder, folders);
  ExpiryPass pass;
  const std::int64_t limit = static_cast<std::int64_t>(days) * kDay;
  for (auto& [id, t] : found) {
    const bool stale = days > 0 && now - t.last_heard > limit && !(heard && id == IdText(*heard));
    std::vector<Found> removed;
    if (stale) RemoveWhole(folders, t, removed);
    for (const Found& f : t.files) {
      if (std::any_of(removed.begin(), removed.end(),
                      [&f](const Found& r) { return r.folder == f.folder && r.name == f.name; })) {
        ++pass.removed;
        if (f.resume) pass.resume_bytes_removed += f.size;
        RefusalLog::To(log, "Receiver Removed <%s/%s> of transmission <%s>, not heard of since %s",
                       folders[f.folder].c_str(), f.name.c_str(), id.c_str(), Day(t.last_heard).c_str());
      } else if (f.resume) {
        pass.resume_bytes_kept += f.size;
      }
    }
  }
  return pass;
}

std::uint64_t RemovePartialResults(const std::vector<std::string>& temp_folders, RefusalLog* log) {
  std::uint64_t removed = 0;
  for (const std::string& folder : temp_folders) {
    if (folder.empty()) continue;
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
      struct stat st;
      if (IsPartialResult(e->d_name) && fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode)) {
        names.emplace_back(e->d_name);
      }
    }
    closedir(dir);
    for (const std::string& name : names) {
      if (!RemoveUnheld(folder, name)) continue;
      ++removed;
      RefusalLog::To(log, "Receiver Removed <%s/%s>, left by a repair or decompression that did not finish",
                     folder.c_str(), name.c_str());
    }
  }
  return removed;
}

void ReceiveStorageUpkeep(ReceiveDirectoryMap& directories, const std::string& resume_folder, RefusalLog* log,
                          std::uint32_t id) {
  // Once in the process's life, before its first reception: no repair or
  // decompression of this process can be under way yet.
  if (ProcessTally::Named("tovra.receive.partial-results").SeedOnce([] { return 1; })) {
    RemovePartialResults(directories.TempFolders(), log);
  }
  static std::atomic<bool> module_started{false};
  const std::int64_t now = std::time(nullptr);
  const bool first = !module_started.exchange(true);
  // The process's last pass, whichever module made it.
  const bool due = ProcessTally::Named("tovra.receive.expiry-pass").ClaimInterval(static_cast<std::uint64_t>(now), kDay);
  if (!first && !due) return;
  const ExpiryPass pass =
      ExpireStaleFiles(directories.TempFolders(), resume_folder, now, ReadReceiveLimits().expiry_days, log, id);
  ResumeGrant::Recount(pass.resume_bytes_kept);
}

}  // namespace tovra
