#include "confpages/model/service_scripts.h"

#include "remote/script_client.h"

namespace tovra {
namespace {

class StationScripts final : public UninstallScriptRunner {
 public:
  bool RunUninstallScript(const std::string& script_file, const std::string& init) override {
    return RunScriptInService(script_file, init) == RemoteStatus::Ok;
  }
};

}  // namespace

std::unique_ptr<UninstallScriptRunner> StationUninstallScripts() { return std::make_unique<StationScripts>(); }

}  // namespace tovra
