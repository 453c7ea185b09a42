/*
 * Hands an uninstall script to the service's socket and maps the client's status to the three
 * answers that a removal tells apart.
 */
#include "confpages/model/service_scripts.h"

#include "confpages/framework/page_help.h"
#include "confpages/framework/registry_helpers.h"
#include "remote/script_client.h"

namespace tovra {
namespace {

class StationScripts final : public UninstallScriptRunner {
 public:
  ScriptHandOff RunUninstallScript(const std::string& script_file, const std::string& init) override {
    switch (RunScriptInService(script_file, init, ScriptSocketPath(), ServiceScriptTimeout())) {
      case RemoteStatus::Ok: return ScriptHandOff::Taken;
      case RemoteStatus::NoAnswer: return ScriptHandOff::NoAnswer;
      default: return ScriptHandOff::NotTaken;
    }
  }
};

}  // namespace

std::chrono::milliseconds ServiceScriptTimeout() {
  DWORD ms = 0;
  // Only a return of exactly 1 counts as a value read: a stored 250 gives 250 ms, while a stored 0
  // gives 10000 ms like a failed read.
  if (RegReadDword(HKEY_LOCAL_MACHINE, kConfKey, kServiceScriptTimeoutValue, &ms) != 1 || ms == 0)
    return kDefaultServiceScriptTimeout;
  return std::chrono::milliseconds(ms);
}

std::unique_ptr<UninstallScriptRunner> StationUninstallScripts() { return std::make_unique<StationScripts>(); }

}  // namespace tovra
