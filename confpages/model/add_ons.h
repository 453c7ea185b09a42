// The add-ons installed on the station, as installers register them: one
// subkey each under HKEY_LOCAL_MACHINE "Software\Vequor\Tovra\AddOns", and
// their removal by the add-on's own uninstaller.
//
// Removal starts the uninstall command line (split by the Windows rules and
// started without a shell, not waited for) or, when there is none, asks the
// service to run the uninstall script. The subkey is deleted, when the add-on
// asks for it, only once the uninstaller has been started: an add-on whose
// uninstaller did not run stays listed and can be removed again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace tovra {

inline constexpr char kAddOnsKey[] = "Software\\Vequor\\Tovra\\AddOns";

// The longest uninstall command that is started, in characters.
inline constexpr std::size_t kMaxUninstallCommand = 1023;

struct AddOnInfo {
  std::string key_name;
  std::string display_name;
  std::string uninstall_command;
  std::string uninstall_script;   // read only when the command is empty
  std::string script_init;        // likewise
  DWORD delete_key = 0;           // 0 when missing or not a REG_DWORD
  bool removable = false;
};

// The listed add-ons in the registry's order: every subkey with a DisplayName.
// A missing AddOns key gives none.
std::vector<AddOnInfo> LoadAddOns();

// What became of an uninstall script handed to the service.
enum class ScriptHandOff {
  Taken,     // the service took it to run
  NotTaken,  // the service could not be reached or refused the caller
  NoAnswer,  // the service took the connection but did not answer in time
};

// Runs an uninstall script in the station's service.
class UninstallScriptRunner {
 public:
  virtual ~UninstallScriptRunner() = default;
  virtual ScriptHandOff RunUninstallScript(const std::string& script_file, const std::string& init) = 0;
};

// Starts the command line as a program of its own (own process group, standard
// streams on /dev/null), never through a shell, without waiting: false for an
// empty or too long command or a program that could not be started.
bool StartUninstallCommand(const std::string& command);

enum class RemovalResult {
  NotRemovable,      // nothing to start; nothing happened
  Started,           // the uninstaller runs; the subkey is gone when asked for
  CommandNotStarted, // the subkey stays
  ScriptNotTaken,    // the subkey stays
  ScriptNoAnswer,    // the subkey stays: whether the script runs is not known
};

// Removes the add-on: starts its uninstaller and, once started, deletes its
// subkey when delete_key asks for it.
RemovalResult RemoveAddOn(const AddOnInfo& add_on, UninstallScriptRunner& scripts);

// What the page tells the operator after a removal; empty when nothing needs saying.
const char* RemovalMessage(RemovalResult result);

}  // namespace tovra
