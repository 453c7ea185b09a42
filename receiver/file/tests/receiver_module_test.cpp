// The Receiver module as the station meets it: registered by zqreg, its
// classes made through the repository, and its registry lists.
#include "component/post_processor.h"
#include "component/receiver.h"
#include "component/repository.h"
#include "component/tests/repository_home.h"
#include "component/transmission_info.h"
#include "platform/registry.h"
#include "test_support/run_program.h"

using namespace tovra;

namespace {

// Both tests look up registered values through this fixture's Value helper, which opens the list's
// key afresh on every call, so a lookup made after a zqreg run sees what that run left behind.
class ReceiverModule : public tovra::test::RepositoryHome {
 protected:
  // The word "missing" stands for an absent list key and for an absent value alike, so a
  // comparison with a class id fails with a readable text instead of stopping the test.
  static std::string Value(const std::string& list, const std::string& name) {
    RegKey key;
    std::string text;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\" + list) != ERROR_SUCCESS ||
        key.QueryString(name, text) != ERROR_SUCCESS) {
      return "missing";
    }
    return text;
  }
};

TEST_F(ReceiverModule, RegistersItsReceiverAndServesItsClasses) {
  const std::string module = tovra::test::BuiltFile("Receiver.so");
  auto reg = tovra::test::RunBuilt("zqreg", {module});
  // Everything below depends on the registration, so a failed run ends the test here and prints
  // what zqreg wrote to its error output.
  ASSERT_EQ(reg.exit, 0) << reg.err;
  EXPECT_EQ(Value("RTTCID", "2"), "{6a0e4f30-c78d-11d2-978d-4e21b7c05d93}");

  IReceiver* receiver = nullptr;
  ASSERT_EQ(Repository::CreateInstance(CLSID_FileReceiver, nullptr, IReceiver::IID,
                                       reinterpret_cast<void**>(&receiver)),
            REP_OK);
  EXPECT_EQ(receiver->GetTimeout(), 120);
  EXPECT_EQ(receiver->PostProcess(), -1);  // nothing received yet
  ITransmissionInfo* info = nullptr;
  ASSERT_EQ(Repository::CreateInstance(kTransmissionInfoClass, nullptr, ITransmissionInfo::IID,
                                       reinterpret_cast<void**>(&info)),
            REP_OK);
  // The pointer starts out non-null, holding its own address, so the null check below proves that
  // the refused QueryInterface cleared it.
  void* other = &other;
  EXPECT_EQ(receiver->QueryInterface(ITransmissionInfo::IID, &other), REP_E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // A count of 0 shows that the test held the last reference, and so that the refused
  // QueryInterface added none.
  EXPECT_EQ(receiver->Release(), 0);
  EXPECT_EQ(info->Release(), 0);

  auto unreg = tovra::test::RunBuilt("zqreg", {module, "-u"});
  ASSERT_EQ(unreg.exit, 0) << unreg.err;
  EXPECT_EQ(Value("RTTCID", "2"), "missing");
}

TEST_F(ReceiverModule, ListsItsStepsByStepIdAndClosingPosition) {
  const std::string module = tovra::test::BuiltFile("Receiver.so");
  auto reg = tovra::test::RunBuilt("zqreg", {module});
  ASSERT_EQ(reg.exit, 0) << reg.err;
  const struct {
    const char* list;
    const char* name;
    const char* clsid;
  } rows[] = {
      {"RSPPCID", "1", "{69ac8330-c78d-11d2-978d-4e21b7c05d93}"},
      {"RSPPCID", "2", "{7d89f330-c78d-11d2-978d-4e21b7c05d93}"},
      {"RSPPCID", "100", "{7c5855b0-c78d-11d2-978d-4e21b7c05d93}"},
      {"RSPPCID", "500", "{8e89e930-c78d-11d2-978d-4e21b7c05d93}"},
      {"RSLPPCID", "0", "{6f2bdee0-c78d-11d2-978d-4e21b7c05d93}"},
      {"RSLPPCID", "1", "{72808980-c78d-11d2-978d-4e21b7c05d93}"},
      {"RSLPPCID", "2", "{73442180-c78d-11d2-978d-4e21b7c05d93}"},
  };
  for (const auto& row : rows) EXPECT_EQ(Value(row.list, row.name), row.clsid) << row.list << " " << row.name;
  // Being listed is not enough: each class id must also yield an object that answers to
  // IPostProcessor. A failed creation is reported with its class id and the loop goes on, which is
  // why Release is guarded by a null check.
  for (const auto& row : rows) {
    zqID clsid{};
    ASSERT_TRUE(zqIDFromText(row.clsid, &clsid));
    ISupport* step = nullptr;
    EXPECT_EQ(Repository::CreateInstance(clsid, nullptr, IPostProcessor::IID, reinterpret_cast<void**>(&step)), REP_OK)
        << row.clsid;
    if (step) step->Release();
  }
}

}  // namespace
