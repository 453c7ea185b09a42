// A module file that the repository can load: its two entry points and no class.
#include "component/support.h"

extern "C" __attribute__((visibility("default"))) int zqDllCreateInstance(tovra::ISupport*, const tovra::zqID&,
                                                                          const tovra::zqID&, void** out) {
  if (out) *out = nullptr;
  return tovra::REP_E_CREATEFAILED;
}

extern "C" __attribute__((visibility("default"))) int zqCanUnload() { return 1; }
