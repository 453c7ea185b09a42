// Two modules loaded into one process, each with its own receive-directory
// map (MapProbeA.so and MapProbeB.so, as Receiver.so and Velarin.so in the
// station): one signal of "ZQ_EVENT_UpdateReceiveDirectories" reloads both.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/named_event.h"
#include "platform/registry.h"
#include "receiver/core/receive_directory_map.h"
#include "test_support/run_program.h"
#include "test_support/station_test.h"

namespace {

using MapFunction = int (*)(char*, unsigned, const char*);

class Module {
 public:
  explicit Module(const std::string& name) : handle_(dlopen(tovra::test::BuiltFile(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) map_ = reinterpret_cast<MapFunction>(dlsym(handle_, "MapProbeVirtualPath"));
  }
  ~Module() {
    if (handle_) dlclose(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Loaded() const { return map_ != nullptr; }
  std::string Map(const char* virtual_path) const {
    char out[512];
    return map_(out, sizeof out, virtual_path) == 0 ? std::string(out) : std::string("refused");
  }

 private:
  void* handle_;
  MapFunction map_ = nullptr;
};

void VirtualDir(const std::string& folder) {
  tovra::RegKey key;
  ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\VirtualDir"), tovra::ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("\\", folder), tovra::ERROR_SUCCESS);
}

class ReceiveDirectoryModules : public tovra::test::StationTest {};

TEST_F(ReceiveDirectoryModules, OneSignalReloadsTheMapOfEveryModule) {
  VirtualDir("/old");
  Module a("MapProbeA.so");
  Module b("MapProbeB.so");
  ASSERT_TRUE(a.Loaded()) << dlerror();
  ASSERT_TRUE(b.Loaded()) << dlerror();
  // Each module builds its map at its first lookup.
  EXPECT_EQ(a.Map("f"), "/old/f");
  EXPECT_EQ(b.Map("f"), "/old/f");

  VirtualDir("/new");
  EXPECT_EQ(b.Map("f"), "/old/f");  // no signal yet
  ASSERT_TRUE(tovra::SetNamedEvent(tovra::kReceiveDirectoriesEvent));
  EXPECT_EQ(a.Map("f"), "/new/f");
  EXPECT_EQ(b.Map("f"), "/new/f");  // the same signal, though the first module took it

  // And again, the other module looking first.
  VirtualDir("/third");
  ASSERT_TRUE(tovra::SetNamedEvent(tovra::kReceiveDirectoriesEvent));
  EXPECT_EQ(b.Map("f"), "/third/f");
  EXPECT_EQ(a.Map("f"), "/third/f");
  // One reload per signal: without another, a change waits.
  VirtualDir("/fourth");
  EXPECT_EQ(a.Map("f"), "/third/f");
  EXPECT_EQ(b.Map("f"), "/third/f");
}

}  // namespace
