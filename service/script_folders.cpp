/*
 * Turns registry values into folder threads, and files that land in those folders into queued
 * script runs. A thread makes passes until one counts nothing, then sleeps until its stop event, a
 * folder event or the interval wakes it. Within a pass, a regular file is first checked for a
 * writer; a file that is ready is moved to Process and queued under its new path. What waiting
 * files looked like is carried from one pass to the next in seen_.
 */
#include "service/script_folders.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"
#include "service/script_folder_text.h"
#include "service/service_key.h"

namespace tovra {
namespace {

constexpr std::int64_t kPassGapMs = 500;
constexpr std::uint32_t kMinIntervalMs = 500;
constexpr std::uint32_t kDefaultIntervalMs = 10000;
// How much of a skipped name its record shows.
constexpr std::size_t kShownNameHead = 80;

// The descriptor of an inotify watch on the folder itself; -1 when none.
int WatchFolder(const std::string& folder) {
  // Non-blocking because Drain reads until the queue is empty; a blocking descriptor would hang
  // the folder thread there.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  // A close after writing is news too: a file left for its writer is taken
  // once it closes.
  const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                             IN_CLOSE_WRITE | IN_ONLYDIR;
  if (inotify_add_watch(fd, folder.c_str(), mask) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Takes the events that woke the wait, so that those of the coming passes wake
// the next one.
void Drain(int fd) {
  // The events themselves are not looked at, since a pass lists the whole folder. The buffer must
  // hold at least one event with the longest name, 16 + 256 = 272 bytes, or read would fail and
  // leave the queue full.
  alignas(inotify_event) char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

ScriptFolder::ScriptFolder(std::uint32_t number, std::string folder, std::string script, std::string initialization,
                           std::uint32_t interval_ms, ILogger& logger, IScriptRunner* runner, FolderWatch watch)
    : number_(number),
      folder_(std::move(folder)),
      script_(std::move(script)),
      initialization_(std::move(initialization)),
      interval_ms_(interval_ms),
      logger_(logger),
      runner_(runner),
      watch_(watch) {}

bool ScriptFolder::Start() {
  if (Running()) return true;
  stop_ = std::make_unique<Event>(true);
  folder_ = ToSlashes(folder_);
  // One trailing slash is cut, "/srv/drop/" becoming "/srv/drop", because later paths add their
  // own; "/" alone stays.
  if (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  // Made before the thread starts, since its first pass may already move files there.
  if (!CreateDirectoryTree(folder_ + "/Process")) {
    stop_.reset();
    return false;
  }
  try {
    thread_ = std::thread(&ScriptFolder::Run, this);
  } catch (const std::system_error&) {
    stop_.reset();
    return false;
  }
  return true;
}

void ScriptFolder::Stop() {
  if (!Running()) return;
  stop_->Set();
  // The thread uses stop_ until it ends, so the event may be freed only after the join.
  thread_.join();
  stop_.reset();
}

void ScriptFolder::Run() {
  // This first round takes the files that were there before the start. One that arrives between it
  // and the watch raises no event and is found when the interval runs out at the latest.
  if (!PassUntilQuiet()) return;
  const int notify = watch_ == FolderWatch::Notifications ? WatchFolder(folder_) : -1;
  // Chosen polling ends up here too, as notify is then -1 as well.
  if (notify < 0) {
    const std::string text =
        "Failed to create notification event for ScriptFolder <" + folder_ + ">. Using polling mode.";
    logger_.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 100, text.c_str());
    while (WaitAny({stop_.get()}, interval_ms_) == kWaitTimeout)
      if (!PassUntilQuiet()) return;
    return;
  }
  const UniqueFd owned(notify);
  ReadableFd changes(notify);
  for (;;) {
    // The answer is the index of what woke the wait, 0 for stop and 1 for the folder. A timeout
    // runs passes too, which finds changes that raise no event here, such as a dangling link whose
    // target has appeared elsewhere.
    const int woke = WaitAny({stop_.get(), &changes}, interval_ms_);
    if (woke == 0) break;
    if (woke == 1) Drain(notify);
    if (!PassUntilQuiet()) break;
  }
}

bool ScriptFolder::PassUntilQuiet() {
  // A file that is still being written or cannot be moved keeps the count above zero, so it is
  // tried every 500 ms and not just at the interval.
  while (Pass() > 0)
    if (WaitAny({stop_.get()}, kPassGapMs) == 0) return false;
  return !stop_->IsSet();
}

int ScriptFolder::Pass() {
  DIR* dir = opendir(folder_.c_str());
  if (!dir) return 0;
  std::map<std::string, Seen> seen;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder_ + "/" + name;
    struct stat st;
    // lstat looks at the entry itself: real folders, Process among them, are skipped, while a link
    // to a folder is taken as a link.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (stop_->IsSet()) break;
    // A link whose target is gone ends the pass; it and what follows wait.
    const bool link = S_ISLNK(st.st_mode);
    // stat overwrites st with the data of the target, which is why `link` is worked out first.
    if (link && stat(path.c_str(), &st) != 0) break;
    // Counted before the writer check, so that a waiting file keeps the passes going.
    ++count;
    if (!link && S_ISREG(st.st_mode) && WrittenTo(path, name, seen)) continue;
    Handle(name);
  }
  closedir(dir);
  // Keeps only the files recorded in this pass. A later file of the same name is then not compared
  // with one long gone.
  seen_.swap(seen);
  return count;
}

bool ScriptFolder::WrittenTo(const std::string& path, const std::string& name, std::map<std::string, Seen>& seen) {
  // The entry may have changed since the lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a
  // FIFO from holding up the thread.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    const int leased = fcntl(fd, F_SETLEASE, F_RDLCK);
    // Saved at once, because the calls that follow may overwrite errno.
    const int error = errno;
    // The lease is only a probe and is given back at once.
    if (leased == 0) fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
    if (leased == 0) return false;
    if (error == EAGAIN) return true;  // a writer has it open
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;
  const Seen now{st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, st.st_ino};
  const auto before = seen_.find(name);
  // Without a lease, two passes in a row must agree. A file of 4096 bytes in one pass and 8192 in
  // the next waits; if the third pass finds it unchanged, it is taken then.
  if (before != seen_.end() && before->second == now) return false;
  seen[name] = now;
  return true;
}

void ScriptFolder::Handle(const std::string& name) {
  const std::string source = folder_ + "/" + name;
  const std::string target = folder_ + "/Process/" + name;
  struct stat st;
  // The move does not replace, so an older file has to go first. A folder of that name is left
  // alone. chmod follows links, so it is kept to regular files and does not touch what a link
  // points to.
  if (lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (S_ISREG(st.st_mode)) chmod(target.c_str(), st.st_mode | S_IWUSR);
    unlink(target.c_str());
  }
  // Nothing is queued until the move has worked; otherwise a file that stays in the folder would
  // be run again at each retry.
  if (!MoveFileNoReplace(source, target)) return;
  const std::optional<std::string> init = DroppedFileInit(target, initialization_);
  if (!init) {
    const std::string text = "ScriptFolder <" + folder_ + ">: the file name \"" + ShownName(name) +
                             "\" cannot be given to a script; the file was moved to Process and not run.";
    logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, text.c_str());
    return;
  }
  if (runner_) runner_->RunScript(script_.c_str(), init->c_str());
}

bool ScriptFolderList::StartAll() {
  std::uint32_t interval = ReadServiceDword("ScriptFolderPollingInterval", kDefaultIntervalMs);
  if (interval < kMinIntervalMs) interval = kMinIntervalMs;
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, kScriptFoldersKey) != ERROR_SUCCESS) return false;
  std::uint32_t number = 0;
  for (DWORD index = 0;; ++index) {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    const LONG r = key.EnumValue(index, name, &type, &data);
    if (r == ERROR_NO_MORE_ITEMS) return true;
    // The folders started so far keep running; only the values after the failing one are left out.
    if (r != ERROR_SUCCESS) return false;
    if (type != REG_SZ) continue;
    // The page does not list such a name either (platform/files.h).
    if (!FitsPathLimit(name)) {
      const std::string message = "Skipped ScriptFolder with a name longer than a path may be: " +
                                  ShownName(std::string_view(name).substr(0, kShownNameHead)) + "...";
      logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, message.c_str());
      continue;
    }
    std::string text(data.begin(), data.end());
    // Registry strings may carry their ending NUL in the data. The text is cut at the first one,
    // or kept whole when there is none.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    ScriptFolderData split = SplitScriptFolderData(text);
    // Added to the list before it is started, so a folder that fails to start counts in Size but
    // not in RunningCount.
    auto& folder = folders_.emplace_back(std::make_unique<ScriptFolder>(
        ++number, name, std::move(split.script), std::move(split.initialization), interval, logger_, runner_, watch_));
    if (!folder->Start()) {
      const std::string message = "Failed to start ScriptFolder: " + name;
      logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, message.c_str());
    }
  }
}

void ScriptFolderList::StopAll() {
  while (!folders_.empty()) {
    folders_.front()->Stop();
    folders_.erase(folders_.begin());
  }
}

void ScriptFolderList::Reset() {
  logger_.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 50, "Resetting ScriptFolders");
  // StartAll appends to the list, so without this step each folder would get a second thread.
  StopAll();
  StartAll();
}

std::size_t ScriptFolderList::RunningCount() const {
  std::size_t running = 0;
  for (const auto& folder : folders_) running += folder->Running();
  return running;
}

}  // namespace tovra
