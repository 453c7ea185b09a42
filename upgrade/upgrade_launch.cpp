/*
 * Puts a received upgrade in place and starts it detached. RunSetup moves the file to its program
 * name and runs it; BridgeUpgrade first cuts a version trailer off and, when that version is newer
 * than the installed one, starts a private copy of the installed bridge with the program as its
 * argument. Both move the file before they open the registry, so a failure after the move leaves
 * the program for the operator and the log names it. The caller has to take the signature text off
 * beforehand, since the trailer is read from the very end of the file.
 */
#include "upgrade/upgrade_launch.h"

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/home.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr char kTrailerMagic[4] = {'P', 'U', 'q', 'z'};
// The installation folder is read into a buffer of this many bytes.
constexpr DWORD kInstallBaseSize = 260;

std::string Completion(const std::string& text, const std::string& program) {
  return text + " AutoUpgrade Failed. Please start " + program + " manually.";
}

// Deletes a file; true when none is left there.
bool Remove(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

// The received file under the program name, executable by its owner, its
// folder made when missing. On a failure neither is left and the file error
// is logged.
bool MoveToProgram(const std::string& received, const std::string& program, const std::string& receive_folder,
                   const UpgradeLog& log) {
  std::string name;
  const UniqueFd folder(OpenDestination(receive_folder, program, name));
  if (folder.get() >= 0) {
    // Made executable before the move, which keeps the mode: afterwards the
    // name could stand for something else.
    const bool removed = unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT;
    // An older program of that name has to be gone first; finding none is fine. The steps stop at
    // the first failure.
    if (removed && chmod(received.c_str(), 0700) == 0 && MoveFileIntoFolder(received, folder.get(), name)) return true;
    unlinkat(folder.get(), name.c_str(), 0);
  }
  // Reached on any failure, also when the folder could not be opened, so a refused file does not
  // stay behind.
  Remove(received);
  log.Error("Upgrade File Error.");
  return false;
}

// Starts argv detached: its own process group, no terminal, not waited for.
bool StartDetached(const std::vector<std::string>& argv) {
  SpawnOptions options;
  // argv[0] is a path and must be used as it stands, not looked up in PATH.
  options.search_path = false;
  options.new_process_group = true;
  options.detach_stdio = true;
  return ChildProcess::Spawn(argv, options) != nullptr;
}

// Cuts the trailer off the received file; nothing on any failure.
std::optional<UpgradeTrailer> CutTrailer(const std::string& received) {
  const int fd = OpenWritableDenyWrite(received, O_RDWR);
  if (fd < 0) return std::nullopt;
  std::optional<UpgradeTrailer> trailer;
  struct stat st;
  std::uint8_t bytes[sizeof(UpgradeTrailer)];
  // The size is checked first, or the offset below would be negative for a short file. With "new"
  // before the trailer the offset is 3, and cutting there leaves "new".
  if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof bytes) &&
      pread(fd, bytes, sizeof bytes, st.st_size - static_cast<off_t>(sizeof bytes)) ==
          static_cast<ssize_t>(sizeof bytes)) {
    trailer = ReadUpgradeTrailer(bytes, sizeof bytes);
    if (trailer && ftruncate(fd, st.st_size - static_cast<off_t>(sizeof bytes)) != 0) trailer.reset();
  }
  // close can report a write that failed late; the cut then does not count, and BridgeUpgrade
  // deletes the file.
  if (close(fd) != 0) trailer.reset();
  return trailer;
}

// A new private folder for the bridge copy: in the temporary folder, or,
// when none can be made there, in the station's own.
std::string MakeBridgeFolder() {
  for (const std::string& parent : {TemporaryFolder(), HomeSubdir("temp")}) {
    if (!CreateDirectoryTree(parent)) continue;
    std::string folder = parent + "/TovraUpgradeBridge.XXXXXX";
    // mkdtemp fills in the six X in place and makes the folder open to its owner only.
    if (mkdtemp(folder.data())) return folder;
  }
  return "";
}

}  // namespace

void UpgradeLog::Error(const std::string& text) const {
  // Without a logger the text is dropped.
  if (logger_) logger_->Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_UPGRADE_ERROR, 10, text.c_str());
}

void UpgradeLog::Information(const std::string& text) const {
  if (logger_) logger_->Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_UPGRADE_INFORMATION, 20, text.c_str());
}

std::optional<UpgradeTrailer> ReadUpgradeTrailer(const void* data, std::size_t size) {
  if (!data || size < sizeof(UpgradeTrailer)) return std::nullopt;
  UpgradeTrailer t;
  // Copied out because data need not be aligned for the struct.
  std::memcpy(&t, data, sizeof t);
  if (std::memcmp(t.magic, kTrailerMagic, sizeof kTrailerMagic) != 0) return std::nullopt;
  return t;
}

std::string UpgradeProgramName(const std::string& destination) {
  // Names shorter than four characters have no tail to compare: "a" becomes "a.exe", while
  // "Setup.EXE" stays.
  const std::string_view tail = destination.size() >= 4 ? std::string_view(destination).substr(destination.size() - 4) : "";
  return EqualNoCase(tail, ".exe") ? destination : destination + ".exe";
}

int RunSetup(const std::string& received, const std::string& destination, const std::string& receive_folder,
             const UpgradeLog& log) {
  const std::string program = UpgradeProgramName(destination);
  if (!MoveToProgram(received, program, receive_folder, log)) return kUpgradeFileError;
  RegKey setup;
  if (setup.Open(HKEY_LOCAL_MACHINE, kSetupKey) != ERROR_SUCCESS) {
    log.Error(Completion("Error Open Registry Key. ", program));
    return kUpgradeRegistryError;
  }
  if (setup.SetString("SetupFileNameReceived", program) != ERROR_SUCCESS) {
    log.Error(Completion("Error Set Registry Key Value.", program));
    return kUpgradeRegistryError;
  }
  if (!StartDetached({program, "/s"})) {
    log.Error(Completion("Error Starting Upgrade.", program));
    return kUpgradeStartError;
  }
  log.Information("Upgrade Started.");
  return kUpgradeStarted;
}

int BridgeUpgrade(const std::string& received, const std::string& destination, const std::string& receive_folder,
                  const UpgradeLog& log) {
  // Cut before the move, so the file under the program name never carries the trailer.
  const std::optional<UpgradeTrailer> trailer = CutTrailer(received);
  if (!trailer) {
    Remove(received);
    log.Error("Upgrade File Error.");
    return kUpgradeFileError;
  }
  const std::string program = UpgradeProgramName(destination);
  if (!MoveToProgram(received, program, receive_folder, log)) return kUpgradeFileError;

  RegKey setup;
  if (setup.Open(HKEY_LOCAL_MACHINE, kSetupKey) != ERROR_SUCCESS) {
    log.Error(Completion("Error Open Registry Key.", program));
    return kUpgradeRegistryError;
  }
  if (setup.SetDword("VersionMajorReceived", trailer->major) != ERROR_SUCCESS ||
      setup.SetDword("VersionMinorReceived", trailer->minor) != ERROR_SUCCESS ||
      setup.SetString("SetupFileNameReceived", program) != ERROR_SUCCESS) {
    log.Error(Completion("Error Set Registry Key Value.", program));
    return kUpgradeRegistryError;
  }
  DWORD major = 0, minor = 0;
  if (setup.QueryDword("VersionMajorCurrent", major) != ERROR_SUCCESS ||
      setup.QueryDword("VersionMinorCurrent", minor) != ERROR_SUCCESS) {
    log.Error(Completion("Error Query Registry Key Value.", program));
    return kUpgradeRegistryError;
  }
  // Major decides first, and minor only between equal majors, both unsigned: with 3.1 installed,
  // 2.9 and 3.1 stop here and 3.2 goes on. The answer is the same as for a started bridge; only
  // the log differs.
  if (trailer->major < major || (trailer->major == major && trailer->minor <= minor)) {
    log.Information(Completion("Do not need Upgrade.", program));
    return kUpgradeStarted;
  }

  char base[kInstallBaseSize];
  DWORD type = 0, size = sizeof base;
  if (setup.QueryValue("InstallBase", &type, base, &size) != ERROR_SUCCESS || type != REG_SZ || size == 0) {
    log.Error(Completion("Error Query Registry Key Value.", program));
    return kUpgradeRegistryError;
  }
  // strnlen stops at the first zero byte or at size, so text stored without a terminator is not
  // read past its end. The loop turns "/opt/x//" into "/opt/x" and leaves a lone "/".
  std::string install_base(base, strnlen(base, size));
  while (install_base.size() > 1 && install_base.back() == '/') install_base.pop_back();
  const std::string bridge = install_base + "/bin/" + kBridgeName;
  const std::string folder = MakeBridgeFolder();
  const std::string copy = folder + "/" + kBridgeName;
  // The empty check comes first: without a folder, copy would name a file in the root folder.
  if (folder.empty() || !CopyFileReplacing(bridge, copy)) {
    if (!folder.empty()) DeleteDirectoryTree(folder);
    log.Error(Completion("Fail to Build Upgrade Bridge.", program));
    return kUpgradeBridgeError;
  }
  if (!StartDetached({copy, program, "/s"})) {
    // After a good start the folder stays, since the bridge runs from the copy in it.
    DeleteDirectoryTree(folder);
    log.Error(Completion("Error Starting UPgrade Bridge.", program));
    return kUpgradeStartError;
  }
  log.Information("Upgrade Bridge Started.");
  return kUpgradeStarted;
}

}  // namespace tovra
