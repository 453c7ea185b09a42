#include "confpages/model/service_scripts.h"

namespace tovra {
namespace {

// Until the service's script classes can be reached from here, no script is
// taken, so no add-on loses its key without its uninstaller having run.
class StationScripts final : public UninstallScriptRunner {
 public:
  bool RunUninstallScript(const std::string&, const std::string&) override { return false; }
};

}  // namespace

std::unique_ptr<UninstallScriptRunner> StationUninstallScripts() { return std::make_unique<StationScripts>(); }

}  // namespace tovra
