// The module of the DiagnosticLog component.
#include "outside/diagnostic_log/diagnostic_log.h"

namespace {

using namespace tovra;

const ModuleClass kClasses[] = {
    {CLSID_DiagnosticLog, &CreateModuleObject<DiagnosticLog>},
};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, {}};
