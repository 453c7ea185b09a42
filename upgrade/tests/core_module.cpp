// The upgrade tests make their objects directly: the module serves no class
// through its entry points.
#include "receiver/module.h"

const tovra::ModuleDefinition tovra::kThisModule = {};
