// The names of the station's named objects (events, mutexes) as file names:
// a "Global\" prefix names the same object, and a name that could leave its
// folder or that no file can carry is refused.
#pragma once

#include <string>

namespace tovra {

// The name without its "Global\" prefix; empty when it is not usable.
std::string BareObjectName(const std::string& name);

}  // namespace tovra
