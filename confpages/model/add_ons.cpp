/*
 * Reads add-on subkeys into plain records and carries out a removal from such a record. LoadAddOns
 * decides once, from the values it finds, whether an add-on can be removed and by which means.
 * RemoveAddOn follows that choice: an empty command sends it to the script runner, any other is
 * spawned, and each failure returns before the subkey is touched. The records are a snapshot, so a
 * caller loads again to see the list after a removal.
 */
#include "confpages/model/add_ons.h"

#include "confpages/framework/registry_helpers.h"
#include "platform/command_line.h"
#include "platform/process.h"

namespace tovra {
namespace {

// The query's result is dropped: callers treat a value that cannot be read like an empty one.
std::string ReadText(const RegKey& key, const char* name) {
  std::string out;
  key.QueryString(name, out);
  return out;
}

}  // namespace

std::vector<AddOnInfo> LoadAddOns() {
  std::vector<AddOnInfo> out;
  RegKey add_ons;
  if (add_ons.Open(HKEY_LOCAL_MACHINE, kAddOnsKey) != ERROR_SUCCESS) return out;
  std::string name;
  // A skipped subkey still advances the index, so it cannot hold up the walk, which ends at the
  // first index that gives no name.
  for (DWORD i = 0; add_ons.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
    RegKey key;
    if (key.Open(add_ons, name) != ERROR_SUCCESS) continue;
    AddOnInfo info;
    // Only a failed read drops the subkey; a DisplayName that is present but empty is listed.
    if (key.QueryString("DisplayName", info.display_name) != ERROR_SUCCESS) continue;
    info.key_name = name;
    info.uninstall_command = ReadText(key, "UninstallString");
    if (info.uninstall_command.empty()) {
      info.uninstall_script = ReadText(key, "UninstallScript");
      info.script_init = ReadText(key, "UninstallScriptInit");
    }
    DWORD delete_key = 0;
    if (key.QueryDword("DeleteAddOnKey", delete_key) == ERROR_SUCCESS) info.delete_key = delete_key;
    // An initialization text alone is enough: the runner is then called with an empty script name.
    info.removable = !info.uninstall_command.empty() || !info.uninstall_script.empty() || !info.script_init.empty();
    out.push_back(std::move(info));
  }
  return out;
}

bool StartUninstallCommand(const std::string& command) {
  // A command of 1023 bytes is started, one of 1024 is refused.
  if (command.empty() || command.size() > kMaxUninstallCommand) return false;
  const std::vector<std::string> argv = SplitCommandLine(command);
  if (argv.empty()) return false;
  SpawnOptions options;
  options.new_process_group = true;
  options.detach_stdio = true;
  // Not waited for: the platform reaps the child once it ends.
  return ChildProcess::Spawn(argv, options) != nullptr;
}

RemovalResult RemoveAddOn(const AddOnInfo& add_on, UninstallScriptRunner& scripts) {
  if (!add_on.removable) return RemovalResult::NotRemovable;
  if (add_on.uninstall_command.empty()) {
    // Taken leaves only the switch and goes on to the deletion below; the other answers return
    // here and keep the subkey.
    switch (scripts.RunUninstallScript(add_on.uninstall_script, add_on.script_init)) {
      case ScriptHandOff::Taken: break;
      case ScriptHandOff::NotTaken: return RemovalResult::ScriptNotTaken;
      case ScriptHandOff::NoAnswer: return RemovalResult::ScriptNoAnswer;
    }
  } else if (!StartUninstallCommand(add_on.uninstall_command)) {
    return RemovalResult::CommandNotStarted;
  }
  // Any nonzero number asks for deletion. It does not wait for the uninstaller to end, which may
  // still be running when its subkey goes.
  if (add_on.delete_key != 0) RegDeleteKeyTree(HKEY_LOCAL_MACHINE, std::string(kAddOnsKey) + "\\" + add_on.key_name);
  return RemovalResult::Started;
}

// Started and NotRemovable fall to the default and give no text. The results are literals, so the
// caller frees nothing.
const char* RemovalMessage(RemovalResult result) {
  switch (result) {
    case RemovalResult::CommandNotStarted: return "The uninstall command could not be started.";
    case RemovalResult::ScriptNotTaken: return "Cannot reach the service: the uninstall script was not run.";
    case RemovalResult::ScriptNoAnswer: return "The service did not answer: the uninstall script may not have run.";
    default: return "";
  }
}

}  // namespace tovra
