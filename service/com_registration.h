// The registration of the service program and its two script classes in
// HKEY_CLASSES_ROOT: the program's AppID, the classes' ProgIDs and their
// CLSID keys with the program's full path as their local server. The socket
// server that serves the classes reads nothing else.
#pragma once

#include <string>

namespace tovra {

inline constexpr const char* kServiceAppId = "{1B342C02-D725-11D2-AAA7-7A3D90E4C218}";

// The AppID keys: "AppID\{...}" with its default value and "AppID\TovraSrv.EXE"
// naming it. 0 or the registry's error code.
long RegisterAppId();
// Removes what RegisterAppId added; "AppID" itself stays.
void UnregisterAppId();

// The ProgID and CLSID keys of both classes, with module_path as their local
// server. A class's CLSID key is replaced whole. 0 or the error code.
long RegisterScriptClasses(const std::string& module_path);
void UnregisterScriptClasses();

}  // namespace tovra
