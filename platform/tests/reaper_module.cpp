// A loadable module that starts a child and leaves it to the reaper.
#include "platform/process.h"

extern "C" int LeaveChildToReaper() { return tovra::ChildProcess::Spawn({"true"}, {}) ? 1 : 0; }
