/*
 * Tests the multicast transmit and receive channels on registry keys, and the check made on dialog
 * data before it is accepted. Most tests fill a key, Load it, let a lambda act as the dialog in
 * Edit, and then look at the flags, the getters or the saved values. Both kinds share the same
 * base class; a transmit channel additionally stores a bandwidth and a time-to-live, so many
 * tables have a transmit column. The check tests need no registry: they build the edit data
 * directly and compare the warning text.
 */
#include <gtest/gtest.h>

#include <memory>

#include "channels/model/generic_channel.h"
#include "channels/model/ip_multicast_channel.h"
#include "channels/model/unknown_channel.h"
#include "channels/tests/channel_store.h"

namespace {

using namespace tovra;
using test::ChannelKey;

class IpChannel : public test::ChannelStore {
 protected:
  // Hands out either kind through the shared base, with a deleter that calls Destroy. The cast on
  // one branch is needed because the conditional operator finds no common type for two different
  // derived pointers.
  static std::unique_ptr<CIpMulticastChannel, void (*)(CIpMulticastChannel*)> Make(bool transmit,
                                                                                  IpDialogRunner runner = {}) {
    CIpMulticastChannel* made = transmit ? static_cast<CIpMulticastChannel*>(new CIpMulticastTransmitChannel(runner))
                                         : new CIpMulticastReceiveChannel(runner);
    return {made, [](CIpMulticastChannel* c) { c->Destroy(); }};
  }
  static std::vector<std::string> NamesOf(const std::vector<Stored>& values) {
    std::vector<std::string> names;
    for (const Stored& s : values) names.push_back(s.name);
    return names;
  }
  // Writes a complete key except for CID, which a later Save adds. Bandwidth and TTL go only into
  // transmit keys, and the values differ from the defaults of a new channel, so a value that was
  // not loaded shows up.
  void FillKey(int number, bool transmit) {
    RegKey key = CreateKey(ChannelKey(number));
    ASSERT_EQ(key.SetDword("CfgType", transmit ? 20 : 21), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Comment", "uplink"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Interface", "10.0.0.2"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("MulticastAddress", "239.1.2.3"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Port", 5000), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("BufferSize", 65536), ERROR_SUCCESS);
    if (transmit) {
      ASSERT_EQ(key.SetDword("Bandwidth", 250000), ERROR_SUCCESS);
      ASSERT_EQ(key.SetDword("TTL", 4), ERROR_SUCCESS);
    }
  }
};

// The lists are compared element by element, so the order of writing is checked along with types
// and contents. Bandwidth stands between Port and BufferSize, and TTL comes last, in transmit keys
// only.
TEST_F(IpChannel, ANewChannelWritesItsValuesInOrder) {
  struct Case {
    bool transmit;
    std::vector<Stored> values;
  };
  const Case cases[] = {
      {false,
       {{"CfgType", REG_DWORD, Dword(21)},
        {"CID", REG_SZ, Text("{61c6de20-c78d-11d2-978d-4e21b7c05d93}")},
        {"Comment", REG_SZ, Text("")},
        {"Interface", REG_SZ, Text("")},
        {"MulticastAddress", REG_SZ, Text("")},
        {"Port", REG_DWORD, Dword(8000)},
        {"BufferSize", REG_DWORD, Dword(0x40000)}}},
      {true,
       {{"CfgType", REG_DWORD, Dword(20)},
        {"CID", REG_SZ, Text("{64e177a0-c78d-11d2-978d-4e21b7c05d93}")},
        {"Comment", REG_SZ, Text("")},
        {"Interface", REG_SZ, Text("")},
        {"MulticastAddress", REG_SZ, Text("")},
        {"Port", REG_DWORD, Dword(8000)},
        {"Bandwidth", REG_DWORD, Dword(100000)},
        {"BufferSize", REG_DWORD, Dword(0x40000)},
        {"TTL", REG_DWORD, Dword(1)}}},
  };
  // Each kind is saved under its own number, so the second case does not find values of the first
  // in its key.
  int number = 1;
  for (const Case& c : cases) {
    auto channel = Make(c.transmit);
    EXPECT_EQ(channel->GetFlags(), CHANNEL_MODIFIED | CHANNEL_RESTART);
    EXPECT_EQ(channel->GetCfgType(), c.transmit ? 20 : 21);
    ASSERT_EQ(channel->Save(ChannelKey(number).c_str()), 1);
    EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED);
    EXPECT_EQ(ValuesOf(ChannelKey(number)), c.values) << c.transmit;
    ++number;
  }
}

// A missing address or port makes Load answer 0, and for a transmit channel a missing bandwidth
// does too. Interface, BufferSize, Comment and TTL may be absent.
TEST_F(IpChannel, LoadNeedsTheAddressThePortAndForTransmitTheBandwidth) {
  struct Case {
    bool transmit;
    const char* removed;
    int loaded;
  };
  const Case cases[] = {
      {false, nullptr, 1},          {false, "MulticastAddress", 0}, {false, "Port", 0},
      {false, "Interface", 1},      {false, "BufferSize", 1},       {false, "Comment", 1},
      {true, nullptr, 1},           {true, "MulticastAddress", 0},  {true, "Port", 0},
      {true, "Bandwidth", 0},       {true, "TTL", 1},
  };
  int number = 100;  // a key of its own per case
  for (const Case& c : cases) {
    FillKey(++number, c.transmit);
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ChannelKey(number)), ERROR_SUCCESS);
    // A null name marks the case in which the key stays complete.
    if (c.removed) {
      ASSERT_EQ(key.DeleteValue(c.removed), ERROR_SUCCESS);
    }
    auto channel = Make(c.transmit);
    EXPECT_EQ(channel->Load(ChannelKey(number).c_str()), c.loaded) << c.transmit << " " << (c.removed ? c.removed : "");
    // The flags become stored even where Load answered 0, because the key itself was there. A
    // caller therefore has to look at the answer, not at the flags, to know that a needed value
    // was missing.
    EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED);
  }
  auto channel = Make(false);
  // No key with number 70 is created, so this Load finds nothing to open and the flags of a new
  // channel remain.
  EXPECT_EQ(channel->Load(ChannelKey(70).c_str()), 0);
  EXPECT_EQ(channel->GetFlags(), CHANNEL_MODIFIED | CHANNEL_RESTART);
}

// An absent TTL is read as 1, and Save then writes it out, so the key is complete afterwards. The
// bandwidth and interface checks show that the other values still come from the key.
TEST_F(IpChannel, ATransmitKeyWithoutTtlLoadsAndWritesOne) {
  FillKey(3, true);
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ChannelKey(3)), ERROR_SUCCESS);
  ASSERT_EQ(key.DeleteValue("TTL"), ERROR_SUCCESS);
  auto channel = Make(true);
  ASSERT_EQ(channel->Load(ChannelKey(3).c_str()), 1);
  EXPECT_EQ(channel->ttl(), 1u);
  EXPECT_EQ(channel->bandwidth(), 250000u);
  EXPECT_EQ(channel->interface_address(), "10.0.0.2");
  ASSERT_EQ(channel->Save(ChannelKey(3).c_str()), 1);
  DWORD ttl = 0;
  EXPECT_EQ(key.QueryDword("TTL", ttl), ERROR_SUCCESS);
  EXPECT_EQ(ttl, 1u);
}

// Values the channel has no field for must travel with it to a new key. The binary one contains
// zeros and the text is 300 characters long, so cutting either short would be noticed.
TEST_F(IpChannel, ARenumberedChannelCarriesWhatItDoesNotKnow) {
  FillKey(4, false);
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ChannelKey(4)), ERROR_SUCCESS);
  const std::uint8_t blob[] = {0, 1, 0, 2};
  ASSERT_EQ(key.SetValue("Blob", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Note", std::string(300, 'n')), ERROR_SUCCESS);
  auto channel = Make(false);
  ASSERT_EQ(channel->Load(ChannelKey(4).c_str()), 1);
  channel->SetChannelNumber(9);
  ASSERT_EQ(channel->Save(ChannelKey(9).c_str()), 1);
  const auto before = ValuesOf(ChannelKey(4));
  const auto after = ValuesOf(ChannelKey(9));
  for (const Stored& s : before) EXPECT_EQ(Find(after, s.name), s) << s.name;
  // FillKey writes six values for a receive channel, and Blob and Note make eight, so the new key
  // must have nine.
  EXPECT_EQ(after.size(), before.size() + 1);  // and the CID it now writes
}

// An empty stored interface appears in the dialog as (Default), and choosing (Default) stores an
// empty text again. Other texts, such as all or an address, pass through unchanged in both
// directions.
TEST_F(IpChannel, TheDefaultInterfaceIsShownAsTextAndStoredEmpty) {
  struct Case {
    const char* stored;
    const char* shown;
    const char* given_back;
    const char* kept;
  };
  const Case cases[] = {
      {"", "(Default)", "(Default)", ""},
      {"all", "all", "all", "all"},
      {"10.0.0.2", "10.0.0.2", "(Default)", ""},
      {"", "(Default)", "10.0.0.7", "10.0.0.7"},
  };
  for (const Case& c : cases) {
    // The same key is filled again for every case, and its Interface is then overwritten with the
    // text under test.
    FillKey(2, false);
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ChannelKey(2)), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Interface", c.stored), ERROR_SUCCESS);
    std::string shown;
    // The lambda records the text before replacing it, so shown holds what the channel offered and
    // not what was given back.
    auto channel = Make(false, [&](IpChannelEdit& edit) {
      shown = edit.interface_text;
      edit.interface_text = c.given_back;
      return IDOK_RESULT;
    });
    ASSERT_EQ(channel->Load(ChannelKey(2).c_str()), 1);
    IChannelConfig* all[] = {channel.get()};
    ASSERT_EQ(channel->Edit(all, 1), IDOK_RESULT);
    EXPECT_EQ(shown, c.shown) << c.stored;
    ASSERT_EQ(channel->Save(ChannelKey(2).c_str()), 1);
    // The question mark differs from every expected text, so the value has to come from the key
    // and an untouched variable cannot match the empty one.
    std::string written = "?";
    EXPECT_EQ(key.QueryString("Interface", written), ERROR_SUCCESS);
    EXPECT_EQ(written, c.kept) << c.stored;
  }
}

TEST_F(IpChannel, EditAddsFlagsForWhatChanged) {
  struct Case {
    const char* what;
    void (*change)(IpChannelEdit&);
    int added;
  };
  constexpr int kBoth = CHANNEL_MODIFIED | CHANNEL_RESTART;
  // Only the comment can change without a restart. Each other row moves one field away from what
  // FillKey stored, such as port 5000 to 5001 or time-to-live 4 to 2, and the last row proves that
  // an unchanged edit adds no flag.
  const Case cases[] = {
      {"comment only", [](IpChannelEdit& e) { e.comment = "Uplink"; }, CHANNEL_MODIFIED},
      {"number", [](IpChannelEdit& e) { e.number = 8; }, kBoth},
      {"interface", [](IpChannelEdit& e) { e.interface_text = "10.0.0.3"; }, kBoth},
      {"address", [](IpChannelEdit& e) { e.multicast_address = "239.1.2.4"; }, kBoth},
      {"port", [](IpChannelEdit& e) { e.port = 5001; }, kBoth},
      {"buffer size", [](IpChannelEdit& e) { e.buffer_size = 1; }, kBoth},
      {"bandwidth", [](IpChannelEdit& e) { e.bandwidth = 1; }, kBoth},
      {"time-to-live", [](IpChannelEdit& e) { e.ttl = 2; }, kBoth},
      {"nothing", [](IpChannelEdit&) {}, 0},
  };
  for (const Case& c : cases) {
    FillKey(5, true);
    IpChannelEdit seen;
    auto channel = Make(true, [&](IpChannelEdit& edit) {
      c.change(edit);
      // Copied after the change, so the getters below are compared with the data the dialog
      // returned.
      seen = edit;
      return IDOK_RESULT;
    });
    ASSERT_EQ(channel->Load(ChannelKey(5).c_str()), 1);
    // The starting number must match neither the 8 of the number case nor be reported as a change
    // in the others; setting it adds no flag.
    channel->SetChannelNumber(5);
    CGenericChannel other;
    // The edited channel is second in the list, so it has to be identified by self and not by its
    // position.
    IChannelConfig* all[] = {&other, channel.get()};
    EXPECT_EQ(channel->Edit(all, 2), IDOK_RESULT) << c.what;
    EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED | c.added) << c.what;
    EXPECT_EQ(seen.self, channel.get());
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(channel->GetChannelNumber(), seen.number) << c.what;
    EXPECT_EQ(channel->GetComment(), seen.comment) << c.what;
    EXPECT_EQ(channel->multicast_address(), seen.multicast_address) << c.what;
    EXPECT_EQ(channel->port(), seen.port) << c.what;
    EXPECT_EQ(channel->buffer_size(), seen.buffer_size) << c.what;
    EXPECT_EQ(channel->bandwidth(), seen.bandwidth) << c.what;
    EXPECT_EQ(channel->ttl(), seen.ttl) << c.what;
  }
}

// The lambda changes its data and cancels. The port stays 5000 and the comment uplink, so nothing
// is taken over before the dialog is accepted.
TEST_F(IpChannel, ACancelledEditChangesNothing) {
  FillKey(5, false);
  auto channel = Make(false, [](IpChannelEdit& edit) {
    edit.port = 1;
    edit.comment = "gone";
    return IDCANCEL_RESULT;
  });
  ASSERT_EQ(channel->Load(ChannelKey(5).c_str()), 1);
  IChannelConfig* all[] = {channel.get()};
  EXPECT_EQ(channel->Edit(all, 1), IDCANCEL_RESULT);
  EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED);
  EXPECT_EQ(channel->port(), 5000u);
  EXPECT_STREQ(channel->GetComment(), "uplink");
}

// Each case spoils one field of valid data and expects the matching warning; an empty text means
// the data is accepted. Two cases spoil two fields at once to fix which check comes first.
TEST(IpChannelChecks, TheOkChecksInOrder) {
  struct Case {
    const char* what;
    bool transmit;
    void (*change)(IpChannelEdit&);
    const char* warning;
  };
  // The text all is accepted in any tested letter case for receiving and refused for sending,
  // while (Default) must match exactly. Ports are valid up to 65535, and 0 is refused.
  const Case cases[] = {
      {"all fine", false, [](IpChannelEdit&) {}, ""},
      {"own number", true, [](IpChannelEdit& e) { e.number = 5; }, ""},
      {"taken number", true, [](IpChannelEdit& e) { e.number = 6; }, "Channel 6 is already defined."},
      {"group", false, [](IpChannelEdit& e) { e.multicast_address = "223.1.1.1"; }, "Invalid multicast address."},
      // The protocol manager receives unicast on a loopback address (the
      // station's own default channel); it sends nothing, so a transmit
      // channel still needs a group.
      {"receive on loopback", false, [](IpChannelEdit& e) { e.multicast_address = "127.0.0.1"; }, ""},
      {"receive on 127.255.0.9", false, [](IpChannelEdit& e) { e.multicast_address = "127.255.0.9"; }, ""},
      {"transmit on loopback", true, [](IpChannelEdit& e) { e.multicast_address = "127.0.0.1"; },
       "Invalid multicast address."},
      {"receive on 128.0.0.1", false, [](IpChannelEdit& e) { e.multicast_address = "128.0.0.1"; },
       "Invalid multicast address."},
      {"receive on 126.255.255.255", false, [](IpChannelEdit& e) { e.multicast_address = "126.255.255.255"; },
       "Invalid multicast address."},
      {"receive on 127.0.0.01", false, [](IpChannelEdit& e) { e.multicast_address = "127.0.0.01"; },
       "Invalid multicast address."},
      {"group before port", true,
       [](IpChannelEdit& e) {
         // Both the group and the port are wrong here, and only the warning for the group is
         // expected, so it is checked first.
         e.multicast_address = "239.1.1.1junk";
         e.port = 0;
       },
       "Invalid multicast address."},
      {"port 0", false, [](IpChannelEdit& e) { e.port = 0; }, "Invalid port number."},
      {"port 65536", true, [](IpChannelEdit& e) { e.port = 65536; }, "Invalid port number."},
      {"port 65535", true, [](IpChannelEdit& e) { e.port = 65535; }, ""},
      {"receive all", false, [](IpChannelEdit& e) { e.interface_text = "all"; }, ""},
      {"receive ALL", false, [](IpChannelEdit& e) { e.interface_text = "ALL"; }, ""},
      {"transmit all", true, [](IpChannelEdit& e) { e.interface_text = "all"; }, "Invalid interface."},
      {"transmit ALL", true, [](IpChannelEdit& e) { e.interface_text = "ALL"; }, "Invalid interface."},
      {"(default) in lower case", false, [](IpChannelEdit& e) { e.interface_text = "(default)"; },
       "Invalid interface."},
      {"an address", true, [](IpChannelEdit& e) { e.interface_text = "10.0.0.1"; }, ""},
      {"no address", false, [](IpChannelEdit& e) { e.interface_text = "10.0.0"; }, "Invalid interface."},
      {"interface before number", false,
       [](IpChannelEdit& e) {
         // An empty interface together with the taken number 6 must give the interface warning, so
         // that check precedes the one for the number.
         e.interface_text = "";
         e.number = 6;
       },
       "Invalid interface."},
  };
  // The edited channel has number 5, another one 6.
  CUnknownChannel self, other;
  self.SetChannelNumber(5);
  other.SetChannelNumber(6);
  // The null entry must be skipped. The list also contains the edited channel itself, so its own
  // number 5 must not be reported as taken, while 6 belongs to the other one.
  IChannelConfig* all[] = {&other, nullptr, &self};
  for (const Case& c : cases) {
    IpChannelEdit edit;
    // Number 7 is free, and the remaining values are valid for both kinds, so any warning comes
    // from the change under test.
    edit.number = 7;
    edit.interface_text = kDefaultInterface;
    edit.multicast_address = "239.255.255.255";
    edit.port = 8000;
    edit.channels = all;
    edit.count = 3;
    edit.self = &self;
    c.change(edit);
    EXPECT_EQ(CheckIpChannelEdit(edit, c.transmit), c.warning) << c.what;
  }
}

}  // namespace
