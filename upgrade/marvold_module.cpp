// The Marvold module: the upgrade step, listed as step PPID_Upgrade.
#include "plugin/class_id_list.h"
#include "plugin/module.h"
#include "upgrade/upgrade_step.h"

namespace {

using namespace tovra;

const ModuleClass kClasses[] = {
    {CLSID_UpgradeStep, &CreateModuleObject<UpgradeStep>},
};

const ModuleListEntry kLists[] = {
    {&RSPPCID, PPID_Upgrade, CLSID_UpgradeStep},
};

}  // namespace

// Crypto++ keeps its signature scheme's singletons in this module, made
// once per load and never freed: the module stays loaded.
const tovra::ModuleDefinition tovra::kThisModule = {kClasses, kLists, true};
