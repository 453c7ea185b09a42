#include "component/repository.h"

#include "platform/registry.h"
#include "component/tests/repository_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tovra;

namespace {

constexpr zqID kSingleton = {0x11111111, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
constexpr zqID kNobody = {0x22222222, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

// An in-process object that, like the service's singletons, ignores counts.
class Singleton : public ISupport {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    if (!out) return REP_E_POINTER;
    if (iid != ISupport::IID) {
      *out = nullptr;
      return REP_E_NOINTERFACE;
    }
    *out = this;
    return REP_OK;
  }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

Singleton gSingleton;
int gCalls = 0;

int SingletonFactory(ISupport* outer, const zqID& clsid, const zqID& iid, void** out) {
  ++gCalls;
  if (outer) return REP_E_NOAGGREGATION;
  if (clsid != kSingleton) return REP_E_NOCLASS;
  return gSingleton.QueryInterface(iid, out);
}

class RepositoryTest : public tovra::test::RepositoryHome {};

TEST_F(RepositoryTest, DirectFactoriesByOwner) {
  void* p = &gSingleton;
  EXPECT_EQ(Repository::CreateInstance(kSingleton, nullptr, ISupport::IID, &p), REP_E_NOCLASS);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(Repository::RegisterFactoryDirect(kSingleton, "TovraSrv", SingletonFactory, true, true), REP_OK);
  EXPECT_EQ(Repository::RegisterFactoryDirect(kSingleton, "TovraSrv", nullptr, true, true), REP_E_POINTER);

  gCalls = 0;
  ASSERT_EQ(Repository::CreateInstance(kSingleton, nullptr, ISupport::IID, &p), REP_OK);
  EXPECT_EQ(p, &gSingleton);
  EXPECT_EQ(gCalls, 1);
  // The factory's failure reaches the caller, with *out unset.
  const zqID other = {1, 2, 3, {4}};
  p = &gSingleton;
  EXPECT_EQ(Repository::CreateInstance(kSingleton, nullptr, other, &p), REP_E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Repository::CreateInstance(kSingleton, nullptr, ISupport::IID, nullptr), REP_E_POINTER);

  EXPECT_EQ(Repository::UnregisterFactory(kSingleton, "SomeoneElse"), REP_E_NOCLASS);
  EXPECT_EQ(Repository::CreateInstance(kSingleton, nullptr, ISupport::IID, &p), REP_OK);
  EXPECT_EQ(Repository::UnregisterFactory(kSingleton, "TovraSrv"), REP_OK);
  EXPECT_EQ(Repository::CreateInstance(kSingleton, nullptr, ISupport::IID, &p), REP_E_NOCLASS);
}

TEST_F(RepositoryTest, ModuleRegistrationsLiveInTheRegistry) {
  const std::string missing = home_.folder() / "Missing.so";
  const std::string not_module = home_.folder() / "NotAModule.so";
  std::ofstream(not_module) << "not an ELF file";
  ASSERT_EQ(Repository::RegisterFactory(kNobody, missing.c_str(), true, true), REP_OK);

  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Vequor\\ZQRep\\Classes\\{22222222-c78d-11d2-978d-4e21b7c05d93}"),
            ERROR_SUCCESS);
  std::string path;
  ASSERT_EQ(key.QueryString("ModulePath", path), ERROR_SUCCESS);
  EXPECT_EQ(path, missing);

  void* p = nullptr;
  EXPECT_EQ(Repository::CreateInstance(kNobody, nullptr, ISupport::IID, &p), REP_E_CREATEFAILED);
  ASSERT_EQ(Repository::RegisterFactory(kNobody, not_module.c_str(), true, true), REP_OK);
  EXPECT_EQ(Repository::CreateInstance(kNobody, nullptr, ISupport::IID, &p), REP_E_CREATEFAILED);
  EXPECT_EQ(p, nullptr);

  EXPECT_EQ(Repository::UnregisterFactory(kNobody, missing.c_str()), REP_E_NOCLASS);  // another module now
  EXPECT_EQ(Repository::UnregisterFactory(kNobody, not_module.c_str()), REP_OK);
  EXPECT_EQ(Repository::CreateInstance(kNobody, nullptr, ISupport::IID, &p), REP_E_NOCLASS);
  EXPECT_EQ(key.QueryString("ModulePath", path), ERROR_KEY_DELETED);
}

}  // namespace
