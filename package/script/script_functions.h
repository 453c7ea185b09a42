// The package functions that scripts call once the engine has loaded this
// library. None of them throws: every failure comes back as text in the result.
#pragma once

#include "values/data_value.h"

namespace tovra::pkg {

// map ...( map Parameters): "ErrorMessage" and "PackageFile".
DataValue CreatePackage(DataValue** args, int argc);
DataValue AppendPackage(DataValue** args, int argc);
DataValue WrapInPackage(DataValue** args, int argc);
DataValue RebuildPackage(DataValue** args, int argc);
DataValue DeleteFromPackage(DataValue** args, int argc);
// map ListPackage( string PackageFile)
DataValue ListPackage(DataValue** args, int argc);
// string ...: the empty text on success, else the error text.
DataValue ExtractFromPackage(DataValue** args, int argc);
DataValue UnwrapPackage(DataValue** args, int argc);
DataValue DisableAutoScript(DataValue** args, int argc);

}  // namespace tovra::pkg
