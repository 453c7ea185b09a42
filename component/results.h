// Result codes of component operations: 0 success, negative failure. Shared
// by the repository, the service's components and the plug-in modules.
#pragma once

namespace tovra {

inline constexpr int REP_OK = 0;
inline constexpr int REP_E_FAIL = -1;
inline constexpr int REP_E_NOTSUPPORTED = -8;    // tag or operation not supported
inline constexpr int REP_E_POINTER = -9;         // the out pointer is null
inline constexpr int REP_E_NOAGGREGATION = -13;  // an outer object with an id other than ISupport
inline constexpr int REP_E_CREATEFAILED = -14;   // class not served, or no memory for the object
inline constexpr int REP_E_NOINTERFACE = -1000;  // the object does not serve the interface
inline constexpr int REP_E_NOCLASS = -1001;      // no factory serves the class

}  // namespace tovra
