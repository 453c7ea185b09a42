// The upgrade tests make their objects directly: the module serves no class
// through its entry points.
#include "plugin/module.h"

const tovra::ModuleDefinition tovra::kThisModule = {};
