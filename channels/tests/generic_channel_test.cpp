/*
 * Drives CGenericChannel and the placeholder CUnknownChannel through the IChannelConfig calls
 * against registry keys made by the ChannelStore fixture. The usual path is to fill a key, Load
 * it, run Edit with a lambda standing in for the dialog, Save, and compare the raw values found in
 * the key. Load comes before Edit where a test checks added flags, because a new channel already
 * has the modified and restart flags set and would hide them. Saving under a second number shows
 * what the channel itself carries, since a fresh key has nothing left over from before.
 */
#include <gtest/gtest.h>

#include <memory>

#include "channels/model/generic_channel.h"
#include "channels/model/unknown_channel.h"
#include "channels/tests/channel_store.h"

namespace {

using namespace tovra;
using test::ChannelKey;

class GenericChannel : public test::ChannelStore {
 protected:
  // A key as a generic channel's: the common values, two parameters and what the type does not show.
  void FillGenericKey(int number) {
    // The order of these writes matters: other tests address the loaded parameters by position,
    // with Device at 0 and Baud at 1.
    RegKey key = CreateKey(ChannelKey(number));
    ASSERT_EQ(key.SetDword("CfgType", 3), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("CID", "{1234-ABCD}"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("TypeName", "Modem"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Comment", "roof"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Device", "/dev/ttyS0"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Baud", 9600), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("Blob", REG_BINARY, kBlob.data(), static_cast<DWORD>(kBlob.size())), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Long", std::string(300, 'q')), ERROR_SUCCESS);
  }
  // The zero bytes inside make a copy that treats the value as text come out short, so the
  // comparisons would notice it.
  const std::vector<std::uint8_t> kBlob = {9, 0, 8, 0, 7};
};

// Channels are released through Destroy on the interface instead of delete, so the channel decides
// how it is freed.
struct Destroyer {
  void operator()(IChannelConfig* c) const { c->Destroy(); }
};
using ChannelPtr = std::unique_ptr<IChannelConfig, Destroyer>;

TEST_F(GenericChannel, ANewChannelIsModifiedAndWritesEmptyTypeTexts) {
  // The raw pointer gives access to the concrete class, while owner holds the channel and destroys
  // it at the end of the test.
  auto* channel = new CGenericChannel;
  ChannelPtr owner(channel);
  EXPECT_EQ(channel->GetFlags(), CHANNEL_MODIFIED | CHANNEL_RESTART);
  EXPECT_EQ(channel->GetCfgType(), 3);
  EXPECT_EQ(channel->ReservedQuery(nullptr, nullptr), -1);
  EXPECT_EQ(channel->ReservedState(), 0);
  EXPECT_STREQ(channel->ReservedText(), "");
  ASSERT_EQ(channel->Save(ChannelKey(1).c_str()), 1);
  EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED);
  auto values = ValuesOf(ChannelKey(1));
  std::vector<std::string> names;
  for (const Stored& s : values) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CfgType", "CID", "TypeName", "Comment"}));
  // An empty text is stored as its terminating zero alone, so one zero byte means the value was
  // written and is empty, not left out.
  EXPECT_EQ(Find(values, "CID").data, std::vector<std::uint8_t>{0});
  EXPECT_EQ(Find(values, "TypeName").data, std::vector<std::uint8_t>{0});
}

// The filled key has eight values. CfgType, CID, TypeName and Comment are taken out as common
// ones, which leaves Device, Baud, Blob and Long as the four parameters.
TEST_F(GenericChannel, SaveWritesTheCommonValuesFirstThenTheParametersAsLoaded) {
  FillGenericKey(4);
  CGenericChannel channel;
  ASSERT_EQ(channel.Load(ChannelKey(4).c_str()), 1);
  EXPECT_EQ(channel.GetFlags(), CHANNEL_STORED);
  EXPECT_STREQ(channel.GetComment(), "roof");
  EXPECT_EQ(channel.cid(), "{1234-ABCD}");
  EXPECT_EQ(channel.type_name(), "Modem");
  ASSERT_EQ(channel.parameters().values().size(), 4u);  // TypeName is no parameter

  channel.SetChannelNumber(8);  // renumbered: saved into a fresh key
  ASSERT_EQ(channel.Save(ChannelKey(8).c_str()), 1);
  auto before = ValuesOf(ChannelKey(4));
  auto after = ValuesOf(ChannelKey(8));
  std::vector<std::string> names;
  for (const Stored& s : after) names.push_back(s.name);
  // This compares the order as well as the names: the common values come first, then the
  // parameters in the order they were loaded.
  EXPECT_EQ(names, (std::vector<std::string>{"CfgType", "CID", "TypeName", "Comment", "Device", "Baud", "Blob", "Long"}));
  // Looking up each old value by name checks its type and bytes too, including the text of 300
  // characters and the binary value.
  for (const Stored& s : before) EXPECT_EQ(Find(after, s.name), s) << s.name;
}

// Saves back into the key it loaded from, after an edit that changes only the comment and Baud.
// The key handle stays open throughout and reads the results afterwards.
TEST_F(GenericChannel, UnknownValuesSurviveAnEditAndASave) {
  FillGenericKey(2);
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ChannelKey(2)), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Extra", "x"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("ExtraNumber", 42), ERROR_SUCCESS);
  CGenericChannel channel([](GenericChannelEdit& edit) {
    edit.comment = "attic";
    // The parameter is found by name, so the edit does not depend on where the additional values
    // ended up in the list.
    for (ChannelValue& v : edit.parameters.values()) {
      if (v.name == "Baud") v.number = 19200;
    }
    return IDOK_RESULT;
  });
  ASSERT_EQ(channel.Load(ChannelKey(2).c_str()), 1);
  IChannelConfig* all[] = {&channel};
  ASSERT_EQ(channel.Edit(all, 1), IDOK_RESULT);
  ASSERT_EQ(channel.Save(ChannelKey(2).c_str()), 1);
  auto after = ValuesOf(ChannelKey(2));
  DWORD baud = 0, extra = 0;
  std::string comment, text;
  EXPECT_EQ(key.QueryDword("Baud", baud), ERROR_SUCCESS);
  EXPECT_EQ(baud, 19200u);
  EXPECT_EQ(key.QueryString("Comment", comment), ERROR_SUCCESS);
  EXPECT_EQ(comment, "attic");
  EXPECT_EQ(key.QueryString("Extra", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(key.QueryDword("ExtraNumber", extra), ERROR_SUCCESS);
  EXPECT_EQ(extra, 42u);
  EXPECT_EQ(Find(after, "Blob").data, kBlob);
}

// Of the five values only Param may remain a parameter. If the names were compared by exact case,
// the other four would be listed as parameters and the common fields would stay empty.
TEST_F(GenericChannel, CommonNamesAreSkippedInAnyLetterCase) {
  RegKey key = CreateKey(ChannelKey(6));
  ASSERT_EQ(key.SetString("comment", "c"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("cId", "{x}"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("CFGTYPE", 3), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("typeNAME", "T"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Param", "p"), ERROR_SUCCESS);
  CGenericChannel channel;
  ASSERT_EQ(channel.Load(ChannelKey(6).c_str()), 1);
  ASSERT_EQ(channel.parameters().values().size(), 1u);
  EXPECT_EQ(channel.parameters().values()[0].name, "Param");
  EXPECT_STREQ(channel.GetComment(), "c");
  EXPECT_EQ(channel.cid(), "{x}");
  EXPECT_EQ(channel.type_name(), "T");
}

// A failed Load answers 0 and leaves the flags of a new channel, so it still counts as modified
// and not as stored.
TEST_F(GenericChannel, LoadOfAMissingKeyKeepsTheFlags) {
  CGenericChannel channel;
  EXPECT_EQ(channel.Load(ChannelKey(99).c_str()), 0);
  EXPECT_EQ(channel.GetFlags(), CHANNEL_MODIFIED | CHANNEL_RESTART);
}

// Comment is a number here. Load still succeeds, gives an empty comment and goes on to read CID,
// so one value of the wrong type does not spoil the rest.
TEST_F(GenericChannel, ACommonTextOfAnotherTypeIsLeftEmpty) {
  RegKey key = CreateKey(ChannelKey(7));
  ASSERT_EQ(key.SetDword("Comment", 5), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("CID", "{c}"), ERROR_SUCCESS);
  CGenericChannel channel;
  ASSERT_EQ(channel.Load(ChannelKey(7).c_str()), 1);
  EXPECT_STREQ(channel.GetComment(), "");
  EXPECT_EQ(channel.cid(), "{c}");
}

// One row of the flag table. The change is a plain function pointer, so the lambdas in the table
// cannot capture anything; added holds the bits expected on top of CHANNEL_STORED.
struct FlagCase {
  const char* what;
  void (*change)(GenericChannelEdit&);
  int added;
};

TEST_F(GenericChannel, EditAddsFlagsForWhatChanged) {
  // A new comment needs no restart, but a new number or parameter does. Changes of letter case
  // count: roof to Roof sets the modified flag, and a parameter differing only in case also sets
  // the restart flag.
  const FlagCase cases[] = {
      {"number", [](GenericChannelEdit& e) { e.number = 12; }, CHANNEL_MODIFIED | CHANNEL_RESTART},
      {"comment", [](GenericChannelEdit& e) { e.comment = "Roof"; }, CHANNEL_MODIFIED},
      {"text parameter, letter case only",
       [](GenericChannelEdit& e) { e.parameters.values()[0].text = "/DEV/TTYS0"; }, CHANNEL_MODIFIED | CHANNEL_RESTART},
      {"number parameter", [](GenericChannelEdit& e) { e.parameters.values()[1].number = 1; },
       CHANNEL_MODIFIED | CHANNEL_RESTART},
      {"nothing", [](GenericChannelEdit&) {}, 0},
  };
  FillGenericKey(4);
  for (const FlagCase& c : cases) {
    GenericChannelEdit seen;
    CGenericChannel channel([&](GenericChannelEdit& edit) {
      c.change(edit);
      // The copy is taken after the change, so it holds exactly what the dialog handed back and
      // can be inspected once Edit has returned.
      seen = edit;
      return IDOK_RESULT;
    });
    ASSERT_EQ(channel.Load(ChannelKey(4).c_str()), 1);
    // Setting the number leaves the flags alone, as the row without a change confirms. It also
    // makes 4 the starting number, so 12 is a real change.
    channel.SetChannelNumber(4);
    CGenericChannel other;
    IChannelConfig* all[] = {&other, &channel};
    EXPECT_EQ(channel.Edit(all, 2), IDOK_RESULT) << c.what;
    EXPECT_EQ(channel.GetFlags(), CHANNEL_STORED | c.added) << c.what;
    EXPECT_EQ(seen.self, &channel);
    EXPECT_EQ(seen.channels, all);
    EXPECT_EQ(seen.count, 2);
    // What the dialog gave back is taken over.
    EXPECT_EQ(channel.GetChannelNumber(), seen.number) << c.what;
    EXPECT_EQ(channel.GetComment(), seen.comment) << c.what;
    EXPECT_EQ(channel.parameters(), seen.parameters) << c.what;
  }
}

// The runner alters its edit data and then cancels. The number, comment and flags must stay as
// they were, so the channel may take the data over only after IDOK_RESULT.
TEST_F(GenericChannel, ACancelledEditChangesNothing) {
  FillGenericKey(4);
  CGenericChannel channel([](GenericChannelEdit& edit) {
    edit.number = 50;
    edit.comment = "gone";
    return IDCANCEL_RESULT;
  });
  ASSERT_EQ(channel.Load(ChannelKey(4).c_str()), 1);
  channel.SetChannelNumber(4);
  IChannelConfig* all[] = {&channel};
  EXPECT_EQ(channel.Edit(all, 1), IDCANCEL_RESULT);
  EXPECT_EQ(channel.GetFlags(), CHANNEL_STORED);
  EXPECT_EQ(channel.GetChannelNumber(), 4);
  EXPECT_STREQ(channel.GetComment(), "roof");
}

// No Load here, so both flags are still set from construction. An accepted edit without changes
// must add nothing and also leave those two in place.
TEST_F(GenericChannel, EditNeverClearsAFlag) {
  CGenericChannel channel([](GenericChannelEdit&) { return IDOK_RESULT; });
  IChannelConfig* all[] = {&channel};
  EXPECT_EQ(channel.Edit(all, 1), IDOK_RESULT);
  EXPECT_EQ(channel.GetFlags(), CHANNEL_MODIFIED | CHANNEL_RESTART);
}

// Load and Save both answer 1 without reading or writing, so a key the placeholder stands for
// keeps its values. The snapshot must be taken before the first Save to prove it.
TEST_F(GenericChannel, ThePlaceholderNeverTouchesItsKey) {
  FillGenericKey(3);
  auto before = ValuesOf(ChannelKey(3));
  ChannelPtr placeholder(new CUnknownChannel);
  EXPECT_EQ(placeholder->Load(ChannelKey(3).c_str()), 1);
  EXPECT_EQ(placeholder->Save(ChannelKey(3).c_str()), 1);
  EXPECT_EQ(placeholder->Save(ChannelKey(30).c_str()), 1);
  IChannelConfig* all[] = {placeholder.get()};
  EXPECT_EQ(placeholder->Edit(all, 1), IDCANCEL_RESULT);
  EXPECT_EQ(placeholder->GetFlags(), CHANNEL_STORED);
  EXPECT_EQ(placeholder->SetChannelNumber(17), 0);
  EXPECT_EQ(placeholder->GetChannelNumber(), 17);
  EXPECT_EQ(placeholder->GetCfgType(), 1);
  EXPECT_STREQ(placeholder->GetComment(), "");
  EXPECT_EQ(placeholder->ReservedQuery(nullptr, nullptr), -1);
  EXPECT_EQ(placeholder->ReservedState(), 0);
  EXPECT_STREQ(placeholder->ReservedText(), "");
  EXPECT_EQ(ValuesOf(ChannelKey(3)), before);
  RegKey key;
  // Save under number 30 reported success, yet the key must not exist: the placeholder does not
  // create one either.
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, ChannelKey(30)), ERROR_FILE_NOT_FOUND);
}

}  // namespace
