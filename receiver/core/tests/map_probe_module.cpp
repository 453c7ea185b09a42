// A plug-in module that serves no class and only keeps its module's
// receive-directory map, built twice (MapProbeA.so, MapProbeB.so): two
// modules that each carry the map's code and a map of their own, as
// Receiver.so and Velarin.so do, for receive_directory_modules_test.cpp.
#include "plugin/module.h"
#include "receiver/core/receive_directory_map.h"

const tovra::ModuleDefinition tovra::kThisModule = {};

// The module's map, as a receiver of the module maps a sender's path.
extern "C" __attribute__((visibility("default"))) int MapProbeVirtualPath(char* dst, unsigned dst_size,
                                                                          const char* virtual_path) {
  return tovra::ModuleReceiveDirectories().MapVirtualPath(dst, dst_size, virtual_path);
}
