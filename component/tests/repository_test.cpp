/*
 * Exercises the repository's two ways of finding a class: factories registered in the process and
 * module files named in the registry. Each test registers classes, creates through CreateInstance
 * and tells from the result code how far the lookup came: REP_E_NOCLASS means no registration was
 * seen, REP_E_CREATEFAILED that one was seen but gave no object. The fixture's TearDown drops the
 * direct factories and frees modules between tests, while the call counter is a global that a test
 * must reset itself.
 */
#include "component/repository.h"

#include "platform/registry.h"
#include "component/tests/repository_home.h"
#include "test_support/run_program.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace tovra;

namespace {

constexpr zqID kSingleton = {0x11111111, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
constexpr zqID kNobody = {0x22222222, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

// An in-process object that, like the service's singletons, ignores counts.
class Singleton : public ISupport {
 public:
  // Answers ISupport alone, so that a request for another id gives a factory failure to pass on.
  // No reference is added, as the object is a global that no Release may destroy.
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

// The first two refusals leave *out untouched; CreateInstance itself keeps it null on failure.
int SingletonFactory(ISupport* outer, const zqID& clsid, const zqID& iid, void** out) {
  ++gCalls;
  if (outer) return REP_E_NOAGGREGATION;
  if (clsid != kSingleton) return REP_E_NOCLASS;
  return gSingleton.QueryInterface(iid, out);
}

class RepositoryTest : public tovra::test::RepositoryHome {};

TEST_F(RepositoryTest, DirectFactoriesByOwner) {
  // Starts non-null, so that the null seen after the failed creation must have been written by
  // CreateInstance.
  void* p = &gSingleton;
  EXPECT_EQ(Repository::CreateInstance(kSingleton, nullptr, ISupport::IID, &p), REP_E_NOCLASS);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(Repository::RegisterFactoryDirect(kSingleton, "TovraSrv", SingletonFactory, true, true), REP_OK);
  // The null factory is refused before the table is touched, so the registration made just above
  // still serves the creations below.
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

  // A wrong owner leaves the direct entry alone. The search then goes on to the registry, which
  // has no module for this class, hence REP_E_NOCLASS.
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
  // The key's name is the id in lower-case hex within braces. The key stays open to the end of the
  // test, where its deletion is checked through it.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Vequor\\ZQRep\\Classes\\{22222222-c78d-11d2-978d-4e21b7c05d93}"),
            ERROR_SUCCESS);
  std::string path;
  ASSERT_EQ(key.QueryString("ModulePath", path), ERROR_SUCCESS);
  EXPECT_EQ(path, missing);

  void* p = nullptr;
  EXPECT_EQ(Repository::CreateInstance(kNobody, nullptr, ISupport::IID, &p), REP_E_CREATEFAILED);
  // Registering the class again overwrites the path under the same key, so only the newer path can
  // unregister it afterwards.
  ASSERT_EQ(Repository::RegisterFactory(kNobody, not_module.c_str(), true, true), REP_OK);
  EXPECT_EQ(Repository::CreateInstance(kNobody, nullptr, ISupport::IID, &p), REP_E_CREATEFAILED);
  EXPECT_EQ(p, nullptr);

  EXPECT_EQ(Repository::UnregisterFactory(kNobody, missing.c_str()), REP_E_NOCLASS);  // another module now
  EXPECT_EQ(Repository::UnregisterFactory(kNobody, not_module.c_str()), REP_OK);
  EXPECT_EQ(Repository::CreateInstance(kNobody, nullptr, ISupport::IID, &p), REP_E_NOCLASS);
  // The handle opened earlier outlives the key: a read through it reports the deletion, not merely
  // a missing value.
  EXPECT_EQ(key.QueryString("ModulePath", path), ERROR_KEY_DELETED);
}

TEST_F(RepositoryTest, RegisteredModulesThatCannotBeLoadedAreNamedWithTheLoadersReason) {
  const std::string missing = home_.folder() / "Missing.so";
  const std::string not_elf = home_.folder() / "NotAModule.so";
  std::ofstream(not_elf) << "not an ELF file";
  const std::string loads = tovra::test::BuiltFile("RepositoryFixture.so");
  // A shared library, but no module: it has no zqDllCreateInstance.
  const std::string no_entry = tovra::test::BuiltFile("libZQRep.so");
  struct Case {
    std::string path;
    const char* reason;  // a part of the loader's text; null: it loads
  } cases[] = {
      {missing, "No such file"},
      {not_elf, "NotAModule.so"},
      {no_entry, "zqDllCreateInstance"},
      {loads, nullptr},
  };
  // Incremented before each use: four files with two classes each take the ids 0x30000001 to
  // 0x30000008.
  std::uint32_t n = 0x30000000;
  for (const Case& c : cases) {
    // Two classes of the one file: it is named once.
    for (int i = 0; i < 2; ++i) {
      const zqID clsid = {++n, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
      ASSERT_EQ(Repository::RegisterFactory(clsid, c.path.c_str(), true, true), REP_OK);
    }
  }
  std::map<std::string, std::string> named;
  // emplace answers false for a path already in the map, which is how a file reported twice shows.
  for (const Repository::ModuleFault& f : Repository::UnloadableModules())
    EXPECT_TRUE(named.emplace(f.path, f.reason).second) << f.path << " named twice";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!c.reason) {
      EXPECT_EQ(named.count(c.path), 0u);
      continue;
    }
    ASSERT_EQ(named.count(c.path), 1u);
    EXPECT_NE(named[c.path].find(c.reason), std::string::npos) << named[c.path];
  }
  // Three of the four files fail; the total also catches a reported path that belongs to none of
  // the cases.
  EXPECT_EQ(named.size(), 3u);
}

TEST_F(RepositoryTest, WithinALookupScopeAClassIsLookedUpOnceOnItsThreadOnly) {
  const std::string module = tovra::test::BuiltFile("RepositoryFixture.so");
  const zqID known = {0x40000001, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
  const zqID later = {0x40000002, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
  ASSERT_EQ(Repository::RegisterFactory(known, module.c_str(), true, true), REP_OK);
  // The fixture module is found and loaded, then refuses to create: a
  // registration read answers REP_E_CREATEFAILED, a missing one REP_E_NOCLASS.
  const auto create = [](const zqID& clsid) {
    void* out = nullptr;
    return Repository::CreateInstance(clsid, nullptr, ISupport::IID, &out);
  };
  // The scope's memory is thread-local, so a new thread starts without one. The join comes before
  // r is read.
  const auto on_another_thread = [&](const zqID& clsid) {
    int r = 0;
    std::thread([&] { r = create(clsid); }).join();
    return r;
  };
  {
    const Repository::LookupScope scope;
    EXPECT_EQ(create(known), REP_E_CREATEFAILED);
    // The absence is remembered too, as an empty path.
    EXPECT_EQ(create(later), REP_E_NOCLASS);
    // From here the registry says the opposite of what the scope remembers for both classes, so
    // each result below shows which of the two was asked.
    ASSERT_EQ(Repository::UnregisterFactory(known, module.c_str()), REP_OK);
    ASSERT_EQ(Repository::RegisterFactory(later, module.c_str(), true, true), REP_OK);
    { const Repository::LookupScope inner; }
    // What the first reads found stands, here and after an inner scope ended.
    EXPECT_EQ(create(known), REP_E_CREATEFAILED);
    EXPECT_EQ(create(later), REP_E_NOCLASS);
    // Another thread reads the registry as it is.
    EXPECT_EQ(on_another_thread(known), REP_E_NOCLASS);
    EXPECT_EQ(on_another_thread(later), REP_E_CREATEFAILED);
  }
  // With the outer scope gone the registry is read again, and the two answers change places.
  EXPECT_EQ(create(known), REP_E_NOCLASS);
  EXPECT_EQ(create(later), REP_E_CREATEFAILED);
}

}  // namespace
