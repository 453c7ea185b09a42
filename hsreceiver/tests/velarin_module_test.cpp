// The Velarin module as the station meets it: registered by zqreg, its
// receiver made through the repository.
#include "component/receiver.h"
#include "component/repository.h"
#include "component/tests/repository_home.h"
#include "platform/registry.h"
#include "test_support/run_program.h"

#include <vector>

using namespace tovra;

namespace {

class VelarinModule : public tovra::test::RepositoryHome {};

// Every value under the three class-id lists, as "list name=data".
std::vector<std::string> ListValues() {
  std::vector<std::string> out;
  for (const char* list : {"RTTCID", "RSPPCID", "RSLPPCID"}) {
    RegKey key;
    // A list whose key is missing counts as empty, so the result is the same whether unregistering
    // removes the key or just its values.
    if (key.Open(HKEY_LOCAL_MACHINE, std::string("Software\\Vequor\\Tovra\\") + list) != ERROR_SUCCESS) continue;
    std::string name;
    for (DWORD i = 0; key.EnumValue(i, name) == ERROR_SUCCESS; ++i) {
      std::string data;
      key.QueryString(name, data);
      out.push_back(std::string(list) + " " + name + "=" + data);
    }
  }
  return out;
}

// The module must be registered before CreateInstance is called and stay so while the receiver is
// in use; unregistering comes last and must leave all three lists empty.
TEST_F(VelarinModule, RegistersOnlyTheHighSpeedReceiver) {
  const std::string module = tovra::test::BuiltFile("Velarin.so");
  auto reg = tovra::test::RunBuilt("zqreg", {module});
  ASSERT_EQ(reg.exit, 0) << reg.err;
  EXPECT_EQ(ListValues(), std::vector<std::string>{"RTTCID 69={5ec4b7a0-c78d-11d2-978d-4e21b7c05d93}"});

  // The same id as in the registry text above, in binary form; the last two groups of the text
  // become the eight-byte array.
  const zqID clsid = {0x5EC4B7A0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
  IReceiver* receiver = nullptr;
  ASSERT_EQ(Repository::CreateInstance(clsid, nullptr, IReceiver::IID, reinterpret_cast<void**>(&receiver)), REP_OK);
  EXPECT_EQ(receiver->GetTimeout(), 120);
  EXPECT_EQ(receiver->PostProcess(), -1);  // nothing set up
  EXPECT_EQ(receiver->Close(), 0);
  // Zero means that the test held the only reference, so nothing else keeps the receiver alive
  // when the module is unregistered.
  EXPECT_EQ(receiver->Release(), 0);

  auto unreg = tovra::test::RunBuilt("zqreg", {module, "-u"});
  ASSERT_EQ(unreg.exit, 0) << unreg.err;
  EXPECT_EQ(ListValues(), std::vector<std::string>{});
}

}  // namespace
