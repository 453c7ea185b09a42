// The module definition of the receiver core tests: they make their objects
// directly, so the module serves no class through its entry points.
#include "plugin/module.h"

const tovra::ModuleDefinition tovra::kThisModule = {};
