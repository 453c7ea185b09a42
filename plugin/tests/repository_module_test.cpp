/*
 * Exercises the test module through the repository. The zqreg program registers it from a separate
 * process, then this process creates its objects by class id, which maps the module on demand.
 * FreeLibraries unmaps it once none of its objects live, and Loaded observes that from outside.
 * Other tests check zqreg's exit codes and messages, and let eight threads race for the first
 * load.
 */
#include "component/repository.h"

#include "component/tests/repository_home.h"
#include "plugin/tests/module_file.h"
#include "plugin/tests/test_module.h"

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace tovra;
using namespace testmodule;

namespace {

using tovra::test::ProgramRun;

ProgramRun Zqreg(const std::vector<std::string>& args) { return tovra::test::RunBuilt("zqreg", args); }

// RTLD_NOLOAD yields a handle only when the file is already mapped. That handle counts as a
// reference, so it is closed at once; otherwise the probe itself would keep the module loaded.
bool Loaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class RepositoryModules : public tovra::test::RepositoryHome {};

TEST_F(RepositoryModules, RegisteredByZqregCreatedHereUnloadedAfterLastRelease) {
  const std::string module = ModuleFile();
  ProgramRun reg = Zqreg({module});
  ASSERT_EQ(reg.exit, 0) << reg.err;
  // Registration ran in zqreg's own process, so nothing is mapped here until the first object is
  // created.
  EXPECT_FALSE(Loaded(module));

  IAlpha* a = nullptr;
  ASSERT_EQ(Repository::CreateInstance(kAlphaClass, nullptr, IAlpha::IID, reinterpret_cast<void**>(&a)), REP_OK);
  EXPECT_EQ(a->Kind(), 1);
  IBeta* b = nullptr;
  ASSERT_EQ(Repository::CreateInstance(kBetaClass, nullptr, IBeta::IID, reinterpret_cast<void**>(&b)), REP_OK);
  EXPECT_EQ(b->Twice(4), 8);
  EXPECT_TRUE(Loaded(module));

  // Both objects are alive, and unmapping now would remove the code that their later calls run.
  Repository::FreeLibraries();
  EXPECT_TRUE(Loaded(module));
  EXPECT_EQ(a->Release(), 0);
  Repository::FreeLibraries();
  EXPECT_TRUE(Loaded(module));  // b still lives
  EXPECT_EQ(b->Release(), 0);
  Repository::FreeLibraries();
  EXPECT_FALSE(Loaded(module));

  // Loaded again on the next creation.
  ASSERT_EQ(Repository::CreateInstance(kAlphaClass, nullptr, IAlpha::IID, reinterpret_cast<void**>(&a)), REP_OK);
  EXPECT_EQ(a->Release(), 0);

  ProgramRun unreg = Zqreg({module, "-u"});
  ASSERT_EQ(unreg.exit, 0) << unreg.err;
  void* out = &out;
  // The class was removed by another process, and this one has to notice at its next creation.
  EXPECT_EQ(Repository::CreateInstance(kAlphaClass, nullptr, IAlpha::IID, &out), REP_E_NOCLASS);
  EXPECT_EQ(out, nullptr);
  Repository::FreeLibraries();
  EXPECT_FALSE(Loaded(module));
}

TEST_F(RepositoryModules, ZqregErrors) {
  const std::string junk = home_.folder() / "Junk.so";
  const std::string missing = home_.folder() / "Missing.so";
  // Junk.so exists but is no shared object, so zqreg finds it and then fails to load it;
  // Missing.so is never made and fails one step earlier.
  std::ofstream(junk) << "no module";
  // Exit code 2 is for wrong usage and 1 for a module that cannot be used. The repository library
  // in the last case loads properly but lacks the entry point, so it gets past the load step.
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string output;
  } cases[] = {
      {{}, 2, "zqreg: no module given\nusage: zqreg [-u] MODULE.so"},
      {{missing}, 1, "zqreg: cannot find " + missing},
      {{junk}, 1, "zqreg: cannot load " + junk},
      {{tovra::test::BuiltFile("libZQRep.so"), "-u"}, 1, "has no zqUnregisterSelf entry point"},
  };
  for (const auto& c : cases) {
    ProgramRun r = Zqreg(c.args);
    // Both streams are joined and searched for a part of the text, so the cases do not fix which
    // stream carries a message.
    const std::string output = r.out + r.err;
    EXPECT_EQ(r.exit, c.exit) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
  }
}

TEST_F(RepositoryModules, ZqregRefusesAStoreThatTakesNoWrites) {
  const std::string etc = home_.home() + "/etc";
  std::filesystem::create_directories(etc);
  // The text file has to be in place before zqreg starts, since that process opens the store for
  // itself.
  std::ofstream(etc + "/registry.db") << "this is not a registry store";
  ProgramRun r = Zqreg({ModuleFile()});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("zqreg: cannot write the machine registry: "), std::string::npos) << r.out << r.err;
}

// In-process class made beside the module's classes.
class Local : public ISupport {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    if (!out) return REP_E_POINTER;
    *out = iid == ISupport::IID ? this : nullptr;
    return *out ? REP_OK : REP_E_NOINTERFACE;
  }
  // The one instance is static, so nothing is counted or deleted. Constant answers also let the
  // threads below share it without a data race.
  int AddRef() override { return 1; }
  int Release() override { return 1; }
} gLocal;

constexpr zqID kLocalClass = {0x10C41000, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

// Every creation hands out the same object, which is why the threads can compare the result with
// &gLocal.
int LocalFactory(ISupport*, const zqID&, const zqID& iid, void** out) { return gLocal.QueryInterface(iid, out); }

TEST_F(RepositoryModules, ConcurrentCreateInstance) {
  const std::string module = ModuleFile();
  ASSERT_EQ(Zqreg({module}).exit, 0);
  ASSERT_EQ(Repository::RegisterFactoryDirect(kLocalClass, "Test", LocalFactory, true, true), REP_OK);
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();  // all race for the first load
      for (int i = 0; i < 100; ++i) {
        // The offset by t mixes the classes: at i = 0 threads 0, 1 and 2 begin with Alpha, Beta
        // and Local, so both module classes compete for the first load.
        switch ((t + i) % 3) {
          case 0: {
            IAlpha* a = nullptr;
            // A Release answering 0 shows that the thread had an object of its own, with a single
            // reference.
            if (Repository::CreateInstance(kAlphaClass, nullptr, IAlpha::IID, reinterpret_cast<void**>(&a)) != REP_OK ||
                a->Kind() != 1 || a->Release() != 0)
              ++failures;
            break;
          }
          case 1: {
            IBeta* b = nullptr;
            if (Repository::CreateInstance(kBetaClass, nullptr, IBeta::IID, reinterpret_cast<void**>(&b)) != REP_OK ||
                b->Twice(i) != 2 * i || b->Release() != 0)
              ++failures;
            break;
          }
          default: {
            void* p = nullptr;
            if (Repository::CreateInstance(kLocalClass, nullptr, ISupport::IID, &p) != REP_OK || p != &gLocal)
              ++failures;
          }
        }
      }
    });
  }
  // The flag is set after all eight threads have been started, so that their first creations fall
  // close together.
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Every module object has been released by now, yet the module stays mapped until FreeLibraries
  // is called.
  EXPECT_TRUE(Loaded(module));
  Repository::FreeLibraries();
  EXPECT_FALSE(Loaded(module));
}

}  // namespace
