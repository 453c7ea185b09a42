/*
 * Stands in for a service manager with plain files in one folder: a name with a ".service" file is
 * installed, one with an ".active" file is active, and no program is ever run. Requests that
 * change something are appended to requests.log before they are tried, so failed ones show there
 * too, while the two queries leave no line. All state but the folder's path is on disk, so two
 * objects on one folder see the same services.
 */
#include "platform/service.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

namespace tovra {
namespace {

// flags decides what happens to an existing file: O_TRUNC replaces it, O_APPEND adds to it. A
// short write counts as failure.
bool WriteWhole(const std::string& path, const std::string& text, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

}  // namespace

FolderServiceManager::FolderServiceManager(std::string folder) : folder_(std::move(folder)) {
  CreateDirectoryTree(folder_);
}

std::string FolderServiceManager::Path(const std::string& name, const char* ending) const {
  return folder_ + "/" + name + ending;
}

void FolderServiceManager::Note(const std::string& line) { WriteWhole(folder_ + "/requests.log", line + "\n", O_APPEND); }

bool FolderServiceManager::Install(const ServiceDefinition& definition, bool autoStart) {
  Note("install " + definition.name + (autoStart ? " auto" : " demand"));
  std::string text = "program=" + definition.program + "\nstart=" + (autoStart ? "auto" : "demand") + "\n";
  for (const auto& [name, value] : definition.environment) text += "env=" + name + "=" + value + "\n";
  return WriteWhole(Path(definition.name, ".service"), text, O_TRUNC);
}

bool FolderServiceManager::Uninstall(const std::string& name) {
  Note("uninstall " + name);
  // The result is ignored because an installed service need not be active; only removing the
  // definition decides success.
  unlink(Path(name, ".active").c_str());
  return unlink(Path(name, ".service").c_str()) == 0;
}

bool FolderServiceManager::IsInstalled(const std::string& name) { return PathExists(Path(name, ".service")); }

bool FolderServiceManager::Start(const std::string& name) {
  Note("start " + name);
  // The check comes first, so a name without a definition never gets an ".active" file.
  return IsInstalled(name) && WriteWhole(Path(name, ".active"), "", O_TRUNC);
}

bool FolderServiceManager::Stop(const std::string& name) {
  Note("stop " + name);
  return unlink(Path(name, ".active").c_str()) == 0;
}

bool FolderServiceManager::IsActive(const std::string& name) { return PathExists(Path(name, ".active")); }

bool FolderServiceManager::SetAutoStart(const std::string& name) {
  Note("autostart " + name);
  if (!IsInstalled(name)) return false;
  std::string text;
  const int fd = open(Path(name, ".service").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  const std::size_t at = text.find("start=demand\n");
  // 13 is the length of "start=demand\n" with its newline. A definition already on "start=auto" is
  // written back unchanged and still counts as success.
  if (at != std::string::npos) text.replace(at, 13, "start=auto\n");
  return WriteWhole(Path(name, ".service"), text, O_TRUNC);
}

}  // namespace tovra
