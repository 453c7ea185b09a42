// Channel-type libraries: the modules named by a type's "cfgdll" that add
// channel types by exporting CreateChannelCfg.
//
// - A name without "/" is looked for in the folder of the page library itself
//   (the module this code is linked into), with ".so" appended unless the
//   name ends so in any letter case; when that does not load, the name as
//   given goes to dlopen, which searches the system's library path and never
//   the working folder. An absolute name is loaded as it stands; a relative
//   name with "/" (which dlopen would take from the working folder) is refused.
// - The library stays loaded while anything holds it: each channel object it
//   made holds it too, so it is closed only after the last one is destroyed.
#pragma once

#include <memory>
#include <string>

#include "channels/channel_config.h"

namespace tovra {

class ChannelTypeLibrary {
 public:
  explicit ChannelTypeLibrary(void* handle) : handle_(handle) {}
  ~ChannelTypeLibrary();
  ChannelTypeLibrary(const ChannelTypeLibrary&) = delete;
  ChannelTypeLibrary& operator=(const ChannelTypeLibrary&) = delete;

  // The library's CreateChannelCfg, or null when it has none.
  CreateChannelCfgFn EntryPoint() const;

 private:
  void* handle_;
};

// The folder of the module this code is linked into, without the last "/";
// "" when it cannot be told.
std::string OwnModuleFolder();

// The library for a "cfgdll" name, or null when it does not load.
std::shared_ptr<ChannelTypeLibrary> LoadChannelTypeLibrary(const std::string& name, const std::string& own_folder);

}  // namespace tovra
