/*
 * Claims the lock that marks the first viewer, and asks a running viewer to come forward over the
 * window bus. RuntimeDir decides for both SingleInstancePath and TakeSingleInstance where the lock
 * lies, so the path told and the lock taken agree while the environment stays the same.
 */
#include "viewer/model/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/window_bus.h"

namespace tovra::viewer {

namespace {

// The session's folder, when it is set and there.
const char* RuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (!runtime || !*runtime || stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  return runtime;
}

}  // namespace

std::string SingleInstancePath() {
  if (const char* runtime = RuntimeDir()) return std::string(runtime) + "/" + kSingleInstanceName + ".lock";
  return NamedMutexPath(kSingleInstanceName);
}

std::unique_ptr<NamedMutex> TakeSingleInstance() {
  if (!RuntimeDir()) return NamedMutex::CreateOwned(kSingleInstanceName);
  // Mode 0600 leaves the lock file to its owner.
  return NamedMutex::CreateOwnedAt(SingleInstancePath(), 0600);
}

bool RaiseRunningViewer(const std::string& title) { return RaiseWindows(title, kRestoreMessageName); }

bool RaiseWindows(const std::string& title, const std::string& restore_message) {
  const std::uint32_t message = RegisterWindowMessage(restore_message);
  if (message == 0) return false;
  bool any = false;
  for (const WindowRef& window : FindWindows("", title)) {
    // Another user's viewer on the same bus is not ours to raise.
    struct stat info {};
    // A process that has ended has no /proc entry, so its window is skipped too.
    if (stat(("/proc/" + std::to_string(window.pid)).c_str(), &info) != 0 || info.st_uid != getuid()) continue;
    // The post stands left of ||, so every window gets the message even after one has succeeded.
    any = PostWindowMessage(window, {message, 0, 0}) || any;
  }
  return any;
}

}  // namespace tovra::viewer
