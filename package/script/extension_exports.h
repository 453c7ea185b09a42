// The exports through which the script engine loads the package library as an
// extension library ("TovraPkg.so").
#pragma once

#include "values/extension_function.h"
#include "values/zqscript_data_version.h"

// The package function for index 0 to 8; none for any other index.
extern "C" tovra::ExtensionFunction* GetExtensionFunction(int index);
