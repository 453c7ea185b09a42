// The protocol manager's module, Qpm.so: it serves the one class QPM and
// writes no class-id list.
#include "component/service_control.h"
#include "outside/qpm/protocol_manager.h"
#include "plugin/module.h"

namespace {

const tovra::ModuleClass kClasses[] = {
    {tovra::CLSID_QPM, &tovra::CreateModuleObject<tovra::qpm::ProtocolManager>},
};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, {}};
