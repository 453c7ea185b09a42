// Qpm.so as the service meets it: registered by zqreg, created through the
// repository by its class id with IServiceControl, started, updated and
// stopped, then unloaded once released.
#include "component/repository.h"
#include "component/service_control.h"
#include "component/tests/repository_home.h"
#include "test_support/run_program.h"

#include <dlfcn.h>

using namespace tovra;

namespace {

bool Loaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class QpmModule : public tovra::test::RepositoryHome {};

TEST_F(QpmModule, TheServiceCreatesStartsUpdatesAndStopsIt) {
  const std::string module = tovra::test::BuiltFile("Qpm.so");
  auto reg = tovra::test::RunBuilt("zqreg", {module});
  ASSERT_EQ(reg.exit, 0) << reg.err;
  IServiceControl* qpm = nullptr;
  ASSERT_EQ(Repository::CreateInstance(CLSID_QPM, nullptr, IServiceControl::IID, reinterpret_cast<void**>(&qpm)),
            REP_OK);
  EXPECT_EQ(qpm->Start(), 0);  // no channels yet: it waits for some
  EXPECT_EQ(qpm->Update(), 0);
  EXPECT_EQ(qpm->Stop(), 0);
  EXPECT_EQ(qpm->Update(), -1);  // stopped for good
  EXPECT_EQ(qpm->Release(), 0);
  Repository::FreeLibraries();
  EXPECT_FALSE(Loaded(module));
}

}  // namespace
