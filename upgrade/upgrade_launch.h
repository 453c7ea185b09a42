// The start of a verified upgrade: type 3 runs the received setup program
// itself with "/s"; type 2 compares the version in the file's trailer with
// the installed one and starts the upgrade bridge program, which installs
// from outside the running service. Both record what was received in the
// installation's "Setup" key, which they open but never create.
//
// - The program name is the file's destination with ".exe" appended unless
//   it ends in ".exe" (any case). The received file moves there and is made
//   executable by its owner (a verified file only). A missing folder on the
//   way is made as a delivered file's is (OpenDestination): the sender
//   names a new folder as readily as for any file, and the upgrade is not
//   lost for it; nothing below the receive folder is followed when it is a
//   link.
// - The bridge program ("<InstallBase>/bin/TovraUpgradeBridge.exe") is
//   copied into a new private folder (mkdtemp, mode 0700) in the temporary
//   folder, never to a fixed name that another user could take first.
// - Programs start through posix_spawn with an argument vector, detached:
//   a process group of their own, no terminal, nothing waited for.
// - Each answer is one of the upgrade step's codes; every failure and start
//   is logged once, the texts that ask the operator to start the program by
//   hand with the program's name.
#pragma once

#include "component/logger.h"
#include "component/receive_results.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tovra {

// The upgrade step's codes are with the other steps' (receive_results.h).

inline constexpr const char* kSetupKey = "SOFTWARE\\Vequor\\Tovra\\Setup";
inline constexpr const char* kBridgeName = "TovraUpgradeBridge.exe";

// The step's reports through the service's logger (none: not reported).
class UpgradeLog {
 public:
  explicit UpgradeLog(ILogger* logger) : logger_(logger) {}
  void Error(const std::string& text) const;
  void Information(const std::string& text) const;

 private:
  ILogger* logger_;
};

// The last 16 bytes of a type-2 file once its signature text is cut off.
struct UpgradeTrailer {
  std::uint32_t reserved;
  std::uint32_t major;
  std::uint32_t minor;
  char magic[4];  // "PUqz"
};
static_assert(sizeof(UpgradeTrailer) == 16);

// The trailer that 16 bytes hold; nothing when fewer or without the magic.
std::optional<UpgradeTrailer> ReadUpgradeTrailer(const void* data, std::size_t size);

std::string UpgradeProgramName(const std::string& destination);

// Type 3 and type 2 with the received file and its destination, which lies
// below receive_folder (ReceiveDirectoryMap::ReceiveFolderOf; empty: below
// none).
int RunSetup(const std::string& received, const std::string& destination, const std::string& receive_folder,
             const UpgradeLog& log);
int BridgeUpgrade(const std::string& received, const std::string& destination, const std::string& receive_folder,
                  const UpgradeLog& log);

}  // namespace tovra
