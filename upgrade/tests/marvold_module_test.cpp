// The Marvold module as the station meets it: registered by zqreg as step
// 1000, its step made through the repository, and unregistered again; once
// its step has run it stays loaded.
#include "component/post_processor.h"
#include "component/repository.h"
#include "component/tests/repository_home.h"
#include "platform/registry.h"
#include "receiver/core/tests/tree_helpers.h"
#include "receiver/steps/tests/step_tree.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"
#include "upgrade/tests/upgrade_signer.h"
#include "upgrade/upgrade_step.h"

#include <dlfcn.h>
#include <filesystem>

using namespace tovra;

namespace {

class MarvoldModule : public tovra::test::RepositoryHome {
 protected:
  static std::string Module() {
    return std::filesystem::weakly_canonical(tovra::test::BuiltFile("Marvold.so")).string();
  }
  static bool Loaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  static std::string Step1000() {
    RegKey key;
    std::string text;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\RSPPCID") != ERROR_SUCCESS ||
        key.QueryString("1000", text) != ERROR_SUCCESS) {
      return "missing";
    }
    return text;
  }
};

TEST_F(MarvoldModule, RegistersTheUpgradeStep) {
  const std::string module = tovra::test::BuiltFile("Marvold.so");
  auto reg = tovra::test::RunBuilt("zqreg", {module});
  ASSERT_EQ(reg.exit, 0) << reg.err;
  EXPECT_EQ(Step1000(), "{7e1e2c60-c78d-11d2-978d-4e21b7c05d93}");

  IPostProcessor* step = nullptr;
  ASSERT_EQ(Repository::CreateInstance(CLSID_UpgradeStep, nullptr, IPostProcessor::IID,
                                       reinterpret_cast<void**>(&step)),
            REP_OK);
  receivertest::Tree tree;
  EXPECT_EQ(step->Process(tree.get(), nullptr, nullptr, 0), -1);  // no status record
  EXPECT_EQ(tree.Get(nullptr, TI_Claimed), receivertest::Bytes{});
  EXPECT_EQ(step->Release(), 0);

  auto unreg = tovra::test::RunBuilt("zqreg", {module, "-u"});
  ASSERT_EQ(unreg.exit, 0) << unreg.err;
  EXPECT_EQ(Step1000(), "missing");
}

// Crypto++ makes its signature scheme's singletons inside the module once
// per load and never frees them, so each reload after a check would leak
// them again: the repository's frees leave a module whose step ran mapped.
TEST_F(MarvoldModule, StaysLoadedOnceItsStepHasRun) {
  const std::string module = Module();
  auto reg = tovra::test::RunBuilt("zqreg", {module});
  ASSERT_EQ(reg.exit, 0) << reg.err;
  upgradetest::StoreUpgradeKey(upgradetest::TestKey().Public());
  const std::string received = home_.folder() / "temp.ZDT";
  for (int round = 0; round < 2; ++round) {
    IPostProcessor* step = nullptr;
    ASSERT_EQ(Repository::CreateInstance(CLSID_UpgradeStep, nullptr, IPostProcessor::IID,
                                         reinterpret_cast<void**>(&step)),
              REP_OK);
    tovra::test::WriteText(received, "#!/bin/sh\nexit 0\n" + std::string(242, '0'));
    receivertest::StepTree tree(RS_Complete);
    tree.Add({RS_Complete, home_.folder() / "setup", received});
    EXPECT_EQ(step->Process(tree.get(), tree.FileNode(0), nullptr, 0), -2001) << "round " << round;
    EXPECT_EQ(step->Release(), 0);
    Repository::FreeLibraries();
    EXPECT_TRUE(Loaded(module)) << "round " << round;
  }
}

}  // namespace
