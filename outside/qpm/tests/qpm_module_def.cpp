// The module definition of the protocol manager's tests: they make their
// objects directly, so the module serves no class through its entry points.
#include "plugin/module.h"

const tovra::ModuleDefinition tovra::kThisModule = {};
