/*
 * Runs the permanent-channels page model against a registry store. A case writes channel-type and
 * channel keys, calls Reload, then edits, adds or deletes through the model and checks what Save
 * answers and what the keys hold afterwards. PageModel gives the model a channel factory in which
 * type 21 becomes an IP receive channel whose dialog is the case's own edit_ function. Changes
 * stay in the model until Save and Reload drops unsaved ones, so keys come first, then Reload,
 * then the edits. ChannelSave does without the page and saves built-in channels directly.
 */
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "channels/model/ip_multicast_channel.h"
#include "channels/model/permanent_channels.h"
#include "channels/tests/channel_store.h"
#include "platform/home.h"
#include "test_support/refusing_registry.h"
#include "test_support/run_program.h"

namespace {

using namespace tovra;
using namespace tovra::test;

constexpr char kIpReceive[] = "IP Multicast Receive";

// Derived from the path of the built library, so the model looks for channel-type libraries where
// the test build put them.
std::string BinFolder() { return std::filesystem::path(BuiltFile("ChannelTypeFixture.so")).parent_path().string(); }

// A store with channel keys, and a page model whose IP receive channels run
// `edit` as their dialog (answering IDOK).
class PageModel : public ChannelStore {

 public:  // the cases reach in through a reference
  // The factory's dialog reads edit_ at the moment it runs, not when the channel is made. A case
  // can therefore load its channels first and choose the edit later.
  PageModel()
      : model_([this](int cfg_type) -> IChannelConfig* {
                 if (cfg_type != 21) return MakeBuiltinChannel(cfg_type);
                 return new CIpMulticastReceiveChannel([this](IpChannelEdit& e) {
                   edit_(e);
                   return IDOK_RESULT;
                 });
               },
               BinFolder()) {}

  // The cfgdll value is left out altogether when empty, so a built-in type's key does not carry an
  // empty library name.
  void AddType(const std::string& key, DWORD cfg_type, const std::string& name, const std::string& cfgdll = "") {
    RegKey k = CreateKey(std::string(kChannelTypesKey) + "\\" + key);
    k.SetDword("CfgType", cfg_type);
    k.SetString("DisplayName", name);
    if (!cfgdll.empty()) k.SetString("cfgdll", cfgdll);
  }
  void AddChannelKey(const std::string& name, DWORD cfg_type) {
    CreateKey(std::string(kChannelsKey) + "\\" + name).SetDword("CfgType", cfg_type);
  }
  void AddIpChannel(std::uint32_t n, const std::string& group) {
    RegKey k = CreateKey(ChannelKeyPath(n));
    k.SetDword("CfgType", 21);
    k.SetString("MulticastAddress", group);
    k.SetDword("Port", 8000);
  }
  // Asks the store and not the model, so it shows what a save really did to the keys.
  static bool HasKey(std::uint32_t n) {
    RegKey k;
    return k.Open(HKEY_LOCAL_MACHINE, ChannelKeyPath(n)) == ERROR_SUCCESS;
  }
  std::vector<std::string> Numbers() const {
    std::vector<std::string> out;
    for (const ChannelRow& row : model_.Rows()) out.push_back(row.number);
    return out;
  }
  // Compares the numbers as 32 unsigned bits, so 4294967295 is found although the channel's int
  // holds -1. A missing channel is recorded as a failure and gives null; the case itself goes on.
  IChannelConfig* Channel(std::uint32_t n) {
    for (const ChannelRow& row : model_.Rows()) {
      if (ChannelNumber(*row.channel) == n) return row.channel;
    }
    ADD_FAILURE() << "no channel " << n;
    return nullptr;
  }

  // Declared before model_, whose factory reaches it through this: members are destroyed in
  // reverse order, so it outlives the model. The default changes nothing, which makes the dialog a
  // plain OK.
  std::function<void(IpChannelEdit&)> edit_ = [](IpChannelEdit&) {};
  PermanentChannels model_;
};

// A key names a channel if its name is exactly the text that printing a nonzero 32-bit number
// gives. "01", "+1" and "1 " would print back as "1", so they are other keys and not channel 1;
// 4294967296 does not fit.
TEST_F(PageModel, OnlyWhatPercentUWritesNamesAChannel) {
  // A name too long for the enumeration's buffer comes first: the keys after it still load.
  for (const char* name : {"00000000000000000001", "4294967295", "1", "70000", "0", "01", "+1", "1 ", "abc",
                           "4294967296"}) {
    AddChannelKey(name, 3);
  }
  CreateKey(std::string(kChannelsKey) + "\\2");  // no CfgType
  model_.Reload();
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "70000", "4294967295"}));
  // One past the highest channel, in a type wider than 32 bits: 4294967295 + 1 must not wrap to 0.
  EXPECT_EQ(model_.next_number(), 4294967296u);
  EXPECT_EQ(Channel(4294967295u)->GetChannelNumber(), -1);  // the same 32 bits through the int slot

  struct Case {
    const char* name;
    bool channel;
  };
  for (const Case& c : {Case{"1", true}, Case{"70000", true}, Case{"4294967295", true}, Case{"0", false},
                        Case{"01", false}, Case{"+1", false}, Case{"1 ", false}, Case{"abc", false},
                        Case{"4294967296", false}, Case{"", false}, Case{"-1", false}}) {
    EXPECT_EQ(ChannelNumberOfKey(c.name).has_value(), c.channel) << '"' << c.name << '"';
  }
}

TEST_F(PageModel, WithoutChannelTypesOnlyGenericChannelsHaveATypeAndNoneIsOffered) {
  AddChannelKey("4", 21);
  AddChannelKey("9", 3);
  CreateKey(ChannelKeyPath(9)).SetString("TypeName", "Satellite feed");
  model_.Reload();
  // Two entries are there without any type key: "(Unknown)" and the generic type 3. Neither is
  // offered by name.
  ASSERT_EQ(model_.types().size(), 2u);
  EXPECT_TRUE(model_.type_names().empty());
  const std::vector<ChannelRow> rows = model_.Rows();
  ASSERT_EQ(rows.size(), 2u);
  // Row 0 is channel 4: its type 21 has no type key here, so no name is known for it. Row 1 is
  // generic and shows the TypeName of its own key.
  EXPECT_EQ(rows[0].type_text, "(Unknown)");
  EXPECT_EQ(rows[1].type_text, "Satellite feed");
  // Neither an empty text nor "(Unknown)" makes a channel: generic ones are only edited here.
  EXPECT_FALSE(model_.AddChannel(5, ""));
  EXPECT_FALSE(model_.AddChannel(5, "(Unknown)"));
  EXPECT_EQ(model_.count(), 2);
}

TEST_F(PageModel, OnlyWholeTypesOtherThanTheBuiltInOnesAreOffered) {
  AddType("Generic", 3, "Generic");
  AddType("Unknown", 1, "Unknown");
  AddType("IpRecv", 21, kIpReceive);
  // These three keys are incomplete: the first and the last lack a DisplayName, the middle one a
  // CfgType. The last also has a 128-character name.
  CreateKey(std::string(kChannelTypesKey) + "\\NoName").SetDword("CfgType", 20);
  CreateKey(std::string(kChannelTypesKey) + "\\NoType").SetString("DisplayName", "No type");
  CreateKey(std::string(kChannelTypesKey) + "\\" + std::string(128, 'T')).SetDword("CfgType", 10);
  model_.Reload();
  EXPECT_EQ(model_.type_names(), std::vector<std::string>{kIpReceive});
  // The two fixed entries plus IpRecv. The keys for types 3 and 1 add no second entry, and entry 0
  // keeps the text "(Unknown)" and not the "Unknown" of its key.
  ASSERT_EQ(model_.types().size(), 3u);
  EXPECT_EQ(model_.types()[0].display_name, "(Unknown)");
  EXPECT_EQ(model_.types()[1].cfg_type, 3);
  EXPECT_FALSE(model_.AddChannel(5, "Generic"));
}

TEST_F(PageModel, AChannelThatDoesNotLoadIsNotListedAndLeftAlone) {
  AddType("PciRecv", 11, "PCI Receive");
  AddChannelKey("2", 11);  // no "Board"
  CreateKey(ChannelKey(2)).SetString("Comment", "no board");
  AddChannelKey("3", 11);
  CreateKey(ChannelKey(3)).SetDword("Board", 1);
  // Taken ahead of Reload, so that a change made by either the loading or the save would show.
  const auto before = ValuesOf(ChannelKey(2));
  model_.Reload();
  EXPECT_EQ(Numbers(), std::vector<std::string>{"3"});
  // Follows from channel 3, the highest one listed.
  EXPECT_EQ(model_.next_number(), 4u);
  EXPECT_EQ(model_.Save().answer, 1);
  EXPECT_EQ(ValuesOf(ChannelKey(2)), before);
}

TEST_F(PageModel, ChannelTypeLibrariesLoadFromTheModulesFolder) {
  struct Case {
    const char* cfgdll;
    bool offered;
  };
  // Has to outlive the loop below, since a Case keeps a bare pointer into this string.
  const std::string absolute = BinFolder() + "/ChannelTypeFixture.so";
  // A bare name, a name with its extension and an absolute path are taken. The relative path
  // "./ChannelTypeFixture.so" is refused although the same file is in the folder.
  for (const Case& c : {Case{"ChannelTypeFixture", true}, Case{"ChannelTypeFixture.so", true},
                        Case{absolute.c_str(), true}, Case{"NotAChannelTypeFixture", false},
                        Case{"NoSuchChannelType", false}, Case{"./ChannelTypeFixture.so", false}}) {
    // Makes the parent key exist in the first round, so that Open succeeds. DeleteTree then
    // removes the type key of the previous round, so each library name starts afresh.
    RegKey().Create(HKEY_LOCAL_MACHINE, kChannelTypesKey);
    RegKey types;
    ASSERT_EQ(types.Open(HKEY_LOCAL_MACHINE, kChannelTypesKey), ERROR_SUCCESS);
    types.DeleteTree("Fixture");
    AddType("Fixture", 50, "Fixture Type", c.cfgdll);
    AddChannelKey("7", 50);
    CreateKey(ChannelKeyPath(7)).SetString("Comment", "from the key");
    const auto before = ValuesOf(ChannelKey(7));
    model_.Reload();
    EXPECT_EQ(model_.type_names(), c.offered ? std::vector<std::string>{"Fixture Type"} : std::vector<std::string>{})
        << c.cfgdll;
    const std::vector<ChannelRow> rows = model_.Rows();
    // Unlike a channel whose own values do not load, one whose type library is missing keeps its
    // row, as a placeholder with an empty comment even though the key has one.
    ASSERT_EQ(rows.size(), 1u) << c.cfgdll;
    EXPECT_EQ(rows[0].type_text, c.offered ? "Fixture Type" : "(Unknown)") << c.cfgdll;
    EXPECT_EQ(rows[0].comment, c.offered ? "from the key" : "") << c.cfgdll;
    if (!c.offered) {
      // A placeholder cannot be edited and is never rewritten.
      EXPECT_FALSE(model_.EditChannel(rows[0].channel));
      EXPECT_FALSE(model_.Save().signal);
      EXPECT_EQ(ValuesOf(ChannelKey(7)), before) << c.cfgdll;
    }
  }
}

TEST_F(PageModel, ALibraryIsClosedOnlyWhenNothingOfItIsLeft) {
  EXPECT_EQ(OwnModuleFolder(), BinFolder());
  AddType("Fixture", 50, "Fixture Type", "ChannelTypeFixture");
  AddChannelKey("7", 50);
  const std::string path = BinFolder() + "/ChannelTypeFixture.so";
  const auto loaded = [&] {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle still
    // counts as a reference. Without the dlclose the probe itself would keep the library in memory
    // and the last check would fail.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  model_.Reload();
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(model_.AddChannel(8, "Fixture Type"));
  IChannelConfig* made = Channel(8);
  EXPECT_STREQ(made->GetComment(), "made by the fixture");
  const SaveOutcome saved = model_.Save();
  EXPECT_TRUE(saved.signal);
  // The case writes nothing under key 8 itself, so this value can only come from the save.
  EXPECT_EQ(Find(ValuesOf(ChannelKey(8)), "FixtureSaved").data, Dword(1));
  // Drops the loaded channel 7, the added channel 8 and the type together. The library's code is
  // unmapped after this, so the pointer in made must not be used any more.
  model_.Clear();
  EXPECT_FALSE(loaded());
}

// What each save answers, which keys it leaves, and whether it tells the service.
TEST_F(PageModel, SaveAnswersAndKeys) {
  struct Case {
    const char* name;
    std::function<void(PageModel&)> act;
    // 7 where a channel gives up its number for another or a deleted number is used again,
    // otherwise 1, also for a plain deletion.
    long answer;
    std::vector<std::uint32_t> present, absent;
  };
  const std::vector<Case> cases = {
      {"renumbered 5 to 6",
       [](PageModel& t) {
         // The edit is set before EditChannel, because the dialog runs inside that call.
         t.edit_ = [](IpChannelEdit& e) { e.number = 6; };
         EXPECT_TRUE(t.model_.EditChannel(t.Channel(5)));
       },
       7, {6}, {5}},
      {"comment only",
       [](PageModel& t) {
         t.edit_ = [](IpChannelEdit& e) { e.comment = "north dish"; };
         EXPECT_TRUE(t.model_.EditChannel(t.Channel(5)));
       },
       1, {5}, {}},
      {"a new number",
       [](PageModel& t) {
         t.edit_ = [](IpChannelEdit& e) { e.multicast_address = "239.1.1.1"; };
         EXPECT_TRUE(t.model_.AddChannel(1, kIpReceive));
       },
       1, {1, 5}, {}},
      {"a new channel takes a number deleted in the same save",
       [](PageModel& t) {
         // The deletion waits for the save, as does the new channel 5. Key 5 must be there at the
         // end, so removing the old channel must not take the new one's key with it.
         EXPECT_TRUE(t.model_.DeleteChannel(t.Channel(5)));
         t.edit_ = [](IpChannelEdit& e) { e.multicast_address = "239.1.1.2"; };
         EXPECT_TRUE(t.model_.AddChannel(5, kIpReceive));
       },
       7, {5}, {}},
      {"the only channel deleted",
       [](PageModel& t) { EXPECT_TRUE(t.model_.DeleteChannel(t.Channel(5))); },
       1, {}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegKey channels;
    // The cases share one store. Keys 1, 5 and 6 are the ones they can leave behind; in the first
    // round the parent key may not exist yet, and then there is nothing to clear.
    if (channels.Open(HKEY_LOCAL_MACHINE, kChannelsKey) == ERROR_SUCCESS) {
      for (std::uint32_t n : {1u, 5u, 6u}) channels.DeleteTree(std::to_string(n));
    }
    AddType("IpRecv", 21, kIpReceive);
    AddIpChannel(5, "239.9.9.9");
    model_.Reload();
    // edit_ also carries over from one case to the next, so each case that opens a dialog sets its
    // own.
    c.act(*this);
    const SaveOutcome saved = model_.Save();
    EXPECT_EQ(saved.answer, c.answer);
    // The service is told in each of these cases, also where the answer is 1: signal and answer
    // are separate results.
    EXPECT_TRUE(saved.signal);
    EXPECT_FALSE(saved.error);
    EXPECT_TRUE(model_.deleted().empty());
    for (std::uint32_t n : c.present) EXPECT_TRUE(HasKey(n)) << n;
    for (std::uint32_t n : c.absent) EXPECT_FALSE(HasKey(n)) << n;
    // Nothing is left to save.
    EXPECT_FALSE(model_.Save().signal);
  }
}

// A store whose values cannot be written: a built-in channel whose key opened
// but whose values did not land stays modified, and saves once the store
// takes writes again.
class ChannelSave : public ChannelStore {};

// A failed Save must answer 0 and leave the flags as they were. Were the channel marked
// CHANNEL_STORED here, its values would count as saved without being in the store.
TEST_F(ChannelSave, ABuiltInChannelWhoseValuesWereNotWrittenIsNotStored) {
  CreateKey(kChannelsKey);
  for (const int cfg_type : {3, 10, 11, 20, 21, 30, 31}) {
    SCOPED_TRACE(cfg_type);
    IChannelConfig* channel = MakeBuiltinChannel(cfg_type);
    ASSERT_NE(channel, nullptr);
    const int made = channel->GetFlags();
    // The type also serves as the channel number, which gives each type a key of its own.
    const std::string key = ChannelKey(cfg_type);
    {
      // Refuses writes until the end of this block, so the same call on the same channel succeeds
      // further down.
      RefuseValueWrites refuse(MachineRegistryPath());
      EXPECT_EQ(channel->Save(key.c_str()), 0);
    }
    EXPECT_EQ(channel->GetFlags(), made) << "still to be saved";
    EXPECT_TRUE(ValuesOf(key).empty());
    EXPECT_EQ(channel->Save(key.c_str()), 1);
    EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED);
    EXPECT_EQ(Find(ValuesOf(key), "CfgType"), (Stored{"CfgType", REG_DWORD, Dword(static_cast<DWORD>(cfg_type))}));
    // No model holds this channel, so the case that made it releases it.
    channel->Destroy();
  }
}

// A renumbering (key 5 to go, key 6 to come) and a new channel over a store
// that refuses writes: nothing counts as done, and the next save does it all.
TEST_F(PageModel, AFailedSaveKeepsEveryChangeForTheNextSave) {
  AddType("IpRecv", 21, kIpReceive);
  AddIpChannel(5, "239.9.9.9");
  model_.Reload();
  // Used by the renumbering alone; the next edit_ replaces it before the new channel's dialog
  // runs.
  edit_ = [](IpChannelEdit& e) { e.number = 6; };
  ASSERT_TRUE(model_.EditChannel(Channel(5)));
  edit_ = [](IpChannelEdit& e) { e.multicast_address = "239.1.1.1"; };
  ASSERT_TRUE(model_.AddChannel(1, kIpReceive));
  {
    RefuseValueWrites refuse(MachineRegistryPath());
    const SaveOutcome failed = model_.Save();
    EXPECT_TRUE(failed.error);
    EXPECT_FALSE(failed.signal) << "nothing was written";
    EXPECT_EQ(failed.answer, 1) << "nothing that needs a restart was saved";
  }
  // Key 5 must stay until key 6 is written: removing it after the failed write would leave the
  // channel in the model alone. Its number stays listed, so the next save removes the key.
  EXPECT_EQ(model_.deleted(), std::vector<std::uint32_t>{5});
  EXPECT_TRUE(HasKey(5));
  const SaveOutcome saved = model_.Save();
  EXPECT_FALSE(saved.error);
  EXPECT_TRUE(saved.signal);
  // The renumbering lands with this save, hence 7 now where the failed one answered 1.
  EXPECT_EQ(saved.answer, 7);
  EXPECT_FALSE(HasKey(5));
  // The address was written under key 5 at the start, so finding it here shows that the whole
  // channel moved and not just its number.
  EXPECT_EQ(Find(ValuesOf(ChannelKeyPath(6)), "MulticastAddress").data, Text("239.9.9.9"));
  EXPECT_EQ(Find(ValuesOf(ChannelKeyPath(1)), "MulticastAddress").data, Text("239.1.1.1"));
  EXPECT_FALSE(model_.Save().signal) << "nothing is left to save";
}

// A channel-type library whose Save fails may still mark its channel stored:
// the page tries it again at the next save all the same.
TEST_F(PageModel, AChannelWhoseSaveFailedIsSavedAgainWhateverItsFlagsSay) {
  AddType("Fixture", 50, "Fixture Type", BinFolder() + "/ChannelTypeFixture.so");
  RegKey key = CreateKey(ChannelKeyPath(3));
  key.SetDword("CfgType", 50);
  key.SetString("Comment", "refuse save");
  model_.Reload();
  // The edit gives the save something to do; the channel's comment is the one with which the save
  // fails.
  ASSERT_TRUE(model_.EditChannel(Channel(3)));
  EXPECT_TRUE(model_.Save().error);
  EXPECT_TRUE(model_.Save().error) << "tried again";
  // Loads channel 3 afresh from its key, which ends the retries: the unsaved edit is gone.
  model_.Reload();
  EXPECT_FALSE(model_.Save().error) << "a reload drops what was not saved";
}

TEST_F(PageModel, RowsStaySortedAcrossTheWholeNumberRange) {
  AddType("IpRecv", 21, kIpReceive);
  // As signed numbers 4294967295 would be -1 and sort first, so this set shows whether rows are
  // ordered as unsigned. The keys are also created out of order.
  for (std::uint32_t n : {4294967295u, 1u, 2147483647u, 70000u}) AddIpChannel(n, "239.2.2.2");
  model_.Reload();
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "70000", "2147483647", "4294967295"}));
  EXPECT_EQ(model_.next_number(), 4294967296u);
  ASSERT_TRUE(model_.AddChannel(3, kIpReceive));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "3", "70000", "2147483647", "4294967295"}));
  // Renumbering 70000 to 2 must move its row from third place to second, ahead of 3, without a
  // reload.
  edit_ = [](IpChannelEdit& e) { e.number = 2; };
  EXPECT_TRUE(model_.EditChannel(Channel(70000)));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "2", "3", "2147483647", "4294967295"}));
  EXPECT_EQ(model_.deleted(), std::vector<std::uint32_t>{70000});
  EXPECT_EQ(model_.Save().answer, 7);
  // The same order has to come back from the keys alone, with 70000 gone and 2 and 3 stored.
  model_.Reload();
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "2", "3", "2147483647", "4294967295"}));
}

}  // namespace
