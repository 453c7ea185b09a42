// The Marvold module as the station meets it: registered by zqreg as step
// 1000, its step made through the repository, and unregistered again.
#include "component/post_processor.h"
#include "component/repository.h"
#include "component/tests/repository_home.h"
#include "platform/registry.h"
#include "receiver/core/tests/tree_helpers.h"
#include "test_support/run_program.h"
#include "upgrade/upgrade_step.h"

using namespace tovra;

namespace {

class MarvoldModule : public tovra::test::RepositoryHome {
 protected:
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

}  // namespace
