/*
 * Checks the four kinds of card channel: what Save writes and in which order, what Load makes of
 * present and missing values, and how an edit turns into flags. A channel keeps its common values,
 * board and buffer size under its own key. Driver parameters are kept per board, in a driver key
 * or, with ini_files set, in a [DeviceN] section of an ini file. Callables stand in for the
 * dialogs and change the CardChannelEdit they receive, so Edit runs without a window. The last
 * test checks the OK rules on an array of channels and needs no registry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/model/card_channel.h"
#include "channels/model/generic_channel.h"
#include "channels/tests/channel_store.h"
#include "platform/files.h"
#include "platform/home.h"
#include "platform/ini_file.h"
#include "test_support/text_files.h"

namespace {

using namespace tovra;
using test::ChannelKey;

using Card = std::unique_ptr<CCardChannel, void (*)(CCardChannel*)>;

// The empty default runner is for tests that never call Edit.
Card Make(CardKind kind, bool ini_files = false, CardDialogRunner runner = {}) {
  CCardChannel* made = nullptr;
  switch (kind) {
    case CardKind::kPciReceive: made = new CPciReceiveChannel(ini_files, runner); break;
    case CardKind::kPciTransmit: made = new CPciTransmitChannel(ini_files, runner); break;
    case CardKind::kIsaTransmit: made = new CIsaTransmitChannel(ini_files, runner); break;
    case CardKind::kIsaReceive: made = new CIsaReceiveChannel(ini_files, runner); break;
  }
  // The deleter calls Destroy instead of delete, so a Card must be the sole owner of its channel.
  return {made, [](CCardChannel* c) { c->Destroy(); }};
}

// A dialog that puts the channel on board.
struct OnBoard {
  DWORD board;
  // Changes the board alone and answers OK, so whatever else is saved afterwards shows the
  // defaults of a new channel.
  int operator()(CardKind, CardChannelEdit& edit) const {
    edit.board = board;
    return IDOK_RESULT;
  }
};

// Tests that write such a file themselves create the etc directory first.
std::string Ini(const std::string& name) { return HomeSubdir("etc") + "/" + name; }

class CardChannel : public test::ChannelStore {
 protected:
  // For "Brivo" and 2 the path ends in Services\Brivo\Parameters\Device2. The other driver is
  // spelled Pbrivo here but PBrivo in its ini file name, and the file name must match exactly
  // where file names are case sensitive.
  static std::string DriverKey(const std::string& driver, int board) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + driver + "\\Parameters\\Device" + std::to_string(board);
  }
  // A channel key with the common values and the board.
  void FillKey(int number, int cfg_type, DWORD board) {
    // Writes no BufferSize and no driver parameters, so a channel loaded from this key alone shows
    // its defaults for them.
    RegKey key = CreateKey(ChannelKey(number));
    ASSERT_EQ(key.SetDword("CfgType", static_cast<DWORD>(cfg_type)), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Comment", "card"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Board", board), ERROR_SUCCESS);
  }
};

// Whole vectors are compared, so a value written in another order, with another type or in
// addition fails the test.
TEST_F(CardChannel, ANewChannelWritesItsKeyAndItsDriverKeyInOrder) {
  struct Case {
    CardKind kind;
    std::vector<Stored> channel;
    std::string driver;  // "" for none
    std::vector<Stored> parameters;
  };
  // PCI kinds default to a buffer of 0x400000 bytes (4 MiB), ISA kinds to 0x100000 (1 MiB). PCI
  // receive has no driver, so both driver keys must come back empty for it.
  const Case cases[] = {
      {CardKind::kPciReceive,
       {{"CfgType", REG_DWORD, Dword(11)},
        {"CID", REG_SZ, Text("{6073a280-c78d-11d2-978d-4e21b7c05d93}")},
        {"Comment", REG_SZ, Text("")},
        {"Board", REG_DWORD, Dword(2)},
        {"BufferSize", REG_DWORD, Dword(0x400000)}},
       "",
       {}},
      {CardKind::kPciTransmit,
       {{"CfgType", REG_DWORD, Dword(10)},
        {"CID", REG_SZ, Text("{5feba2d0-c78d-11d2-978d-4e21b7c05d93}")},
        {"Comment", REG_SZ, Text("")},
        {"Board", REG_DWORD, Dword(2)},
        {"BufferSize", REG_DWORD, Dword(0x400000)}},
       "Pbrivo",
       {{"ClockSource", REG_SZ, Text("In")},
        {"Baudrate", REG_DWORD, Dword(2000000)},
        {"AltClockOutputEn", REG_DWORD, Dword(0)}}},
      {CardKind::kIsaTransmit,
       {{"CfgType", REG_DWORD, Dword(30)},
        {"CID", REG_SZ, Text("{785b9470-c78d-11d2-978d-4e21b7c05d93}")},
        {"Comment", REG_SZ, Text("")},
        {"Board", REG_DWORD, Dword(2)},
        {"BufferSize", REG_DWORD, Dword(0x100000)}},
       "Brivo",
       {{"Mode", REG_SZ, Text("Transmit")},
        {"ClockSource", REG_SZ, Text("In")},
        {"Irq", REG_DWORD, Dword(12)},
        {"Port", REG_DWORD, Dword(0x120)},
        {"Baudrate", REG_DWORD, Dword(0x200000)}}},
      {CardKind::kIsaReceive,
       {{"CfgType", REG_DWORD, Dword(31)},
        {"CID", REG_SZ, Text("{78d75aa0-c78d-11d2-978d-4e21b7c05d93}")},
        {"Comment", REG_SZ, Text("")},
        {"Board", REG_DWORD, Dword(2)},
        {"BufferSize", REG_DWORD, Dword(0x100000)}},
       "Brivo",
       {{"Mode", REG_SZ, Text("Receive")},
        {"ClockSource", REG_SZ, Text("In")},
        {"Irq", REG_DWORD, Dword(12)},
        {"Port", REG_DWORD, Dword(0x120)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A home of its own for each kind: both ISA kinds write to Brivo's Device2, and values left by
    // one would spoil the comparison for the other.
    home_.Use("station" + std::to_string(static_cast<int>(c.kind)));
    Card channel = Make(c.kind, false, OnBoard{2});
    ASSERT_EQ(channel->Edit(nullptr, 0), IDOK_RESULT);
    ASSERT_EQ(channel->Save(ChannelKey(5).c_str()), 1);
    // Exactly CHANNEL_STORED: saving has cleared the modified and restart flags that the edit
    // could have set.
    EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED);
    EXPECT_EQ(ValuesOf(ChannelKey(5)), c.channel);
    // For the driver that is not in use an empty list is expected, which is also what ValuesOf
    // gives for a key that does not exist.
    EXPECT_EQ(ValuesOf(DriverKey("Brivo", 2)), c.driver == "Brivo" ? c.parameters : std::vector<Stored>{});
    EXPECT_EQ(ValuesOf(DriverKey("Pbrivo", 2)), c.driver == "Pbrivo" ? c.parameters : std::vector<Stored>{});
    EXPECT_FALSE(PathExists(Ini("Brivo.ini")));
    EXPECT_FALSE(PathExists(Ini("PBrivo.ini")));
  }
}

// The section is found without regard to case and keeps its heading as written, here [device2].
// Its old lines go: Port=0x300 and ClockSource=Out are replaced by the channel's own, and a
// receive channel writes no ClockSource at all. The comment, [Device0] and [Other] keep their
// place.
TEST_F(CardChannel, AnIniSectionIsReplacedWholeAndTheOthersKept) {
  struct Case {
    CardKind kind;
    std::string file;
    std::vector<std::string> lines;
  };
  // The port is written in hexadecimal and the other numbers in decimal: 0x100000 appears as
  // 1048576 and 0x200000 as 2097152.
  const Case cases[] = {
      {CardKind::kIsaReceive, "Brivo.ini", {"Mode=Receive", "Irq=12", "Port=0x120", "BufferSize=1048576"}},
      {CardKind::kIsaTransmit,
       "Brivo.ini",
       {"Mode=Transmit", "ClockSource=In", "Irq=12", "Port=0x120", "Baudrate=2097152", "BufferSize=1048576"}},
      {CardKind::kPciTransmit,
       "PBrivo.ini",
       {"ClockSource=In", "Baudrate=2000000", "BufferSize=4194304", "AltClockOutputEn=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.lines[0]);
    home_.Use("ini" + std::to_string(static_cast<int>(c.kind)));
    ASSERT_TRUE(CreateDirectoryTree(HomeSubdir("etc")));
    // The file starts with CRLF line ends, and the expected text below has LF, so the whole file
    // is rewritten and not just the section.
    test::WriteText(Ini(c.file), "; drivers\r\n[Device0]\r\nMode=Transmit\r\n[device2]\r\nPort=0x300\r\n"
                                 "ClockSource=Out\r\n[Other]\r\nA=b\r\n");
    Card channel = Make(c.kind, true, OnBoard{2});
    ASSERT_EQ(channel->Edit(nullptr, 0), IDOK_RESULT);
    ASSERT_EQ(channel->Save(ChannelKey(1).c_str()), 1);
    std::string expected = "; drivers\n[Device0]\nMode=Transmit\n[device2]\n";
    for (const std::string& line : c.lines) expected += line + "\n";
    expected += "[Other]\nA=b\n";
    EXPECT_EQ(test::ReadText(Ini(c.file)), expected);
    // With ini files in use, neither the other driver's file nor the driver key may receive
    // anything.
    EXPECT_FALSE(PathExists(Ini(c.file == "Brivo.ini" ? "PBrivo.ini" : "Brivo.ini")));
    EXPECT_EQ(ValuesOf(DriverKey(c.file == "Brivo.ini" ? "Brivo" : "Pbrivo", 2)), std::vector<Stored>{});
  }
}

TEST_F(CardChannel, LoadReadsTheDriverParametersOfEitherPlace) {
  ASSERT_TRUE(CreateDirectoryTree(HomeSubdir("etc")));
  // The files differ from the registry values below (port 0x120 against 0x140, rate 9600 against
  // 19200), so a result shows which place was read. Case of section and value, and blanks around
  // the name and value, must not matter.
  test::WriteText(Ini("Brivo.ini"), "[Device3]\nPort=0x120\nIrq=5\nBaudrate=9600\nClockSource=OUT\n");
  test::WriteText(Ini("PBrivo.ini"), "[DEVICE3]\n ClockSource = out \nBaudrate=0x10\nAltClockOutputEn=1\n");
  {
    RegKey isa = CreateKey(DriverKey("Brivo", 3));
    ASSERT_EQ(isa.SetDword("Port", 0x140), ERROR_SUCCESS);
    ASSERT_EQ(isa.SetDword("Baudrate", 19200), ERROR_SUCCESS);
    ASSERT_EQ(isa.SetString("ClockSource", "oUt"), ERROR_SUCCESS);
    RegKey pci = CreateKey(DriverKey("Pbrivo", 3));
    ASSERT_EQ(pci.SetDword("AltClockOutputEn", 1), ERROR_SUCCESS);
  }
  struct Case {
    CardKind kind;
    bool ini_files;
    DWORD port, irq, baud_rate;
    bool external_clock;
    DWORD alt_clock_output;
  };
  // Numbers in an ini file may be hexadecimal or decimal: Port=0x120 gives 288 and Baudrate=0x10
  // gives 16. ClockSource "out" in any case means no external clock, yet the ISA receive row stays
  // external although the file says OUT, because that kind does not take the clock from the file.
  const Case cases[] = {
      {CardKind::kIsaTransmit, true, 288, 5, 9600, false, 0},
      {CardKind::kIsaReceive, true, 288, 5, 0x200000, true, 0},
      {CardKind::kPciTransmit, true, 0x120, 12, 16, false, 1},
      // A missing Irq in the key becomes 12; a missing ClockSource means external.
      {CardKind::kIsaTransmit, false, 0x140, 12, 19200, false, 0},
      {CardKind::kPciTransmit, false, 0x120, 12, 2000000, true, 1},
  };
  // One key with CfgType 30 serves all the rows. The kind comes from the object made, and Load
  // does not reject a different CfgType.
  FillKey(1, 30, 3);
  for (const Case& c : cases) {
    // Kind times ten plus the ini flag gives each row its own trace number.
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.ini_files);
    Card channel = Make(c.kind, c.ini_files);
    ASSERT_EQ(channel->Load(ChannelKey(1).c_str()), 1);
    EXPECT_EQ(channel->board(), 3u);
    EXPECT_STREQ(channel->GetComment(), "card");
    EXPECT_EQ(channel->port(), c.port);
    EXPECT_EQ(channel->irq(), c.irq);
    // A receive channel writes no Baudrate, so its rate in the table is not compared.
    if (c.kind != CardKind::kIsaReceive) {
      EXPECT_EQ(channel->baud_rate(), c.baud_rate);
    }
    EXPECT_EQ(channel->external_clock(), c.external_clock);
    EXPECT_EQ(channel->alt_clock_output(), c.alt_clock_output);
  }
}

TEST_F(CardChannel, WithoutBoardOrDriverParameters) {
  for (bool ini_files : {false, true}) {
    SCOPED_TRACE(ini_files);
    // No Board: Load fails, but the key is read.
    RegKey key = CreateKey(ChannelKey(1));
    // A key that exists but has no Board is one way for Load to answer 0; channel 99, with no key
    // at all, is the other.
    ASSERT_EQ(key.SetDword("BufferSize", 77), ERROR_SUCCESS);
    key.Close();
    Card missing = Make(CardKind::kIsaTransmit, ini_files);
    EXPECT_EQ(missing->Load(ChannelKey(1).c_str()), 0);
    EXPECT_EQ(missing->Load(ChannelKey(99).c_str()), 0);
    // No driver parameters for the board: the defaults stay.
    FillKey(2, 30, 6);
    Card channel = Make(CardKind::kIsaTransmit, ini_files);
    ASSERT_EQ(channel->Load(ChannelKey(2).c_str()), 1);
    // The channel key exists, but board 6 has no driver key and no ini section. Load still answers
    // 1, and buffer size, port, IRQ, rate and clock keep the values the constructor gave them.
    EXPECT_EQ(channel->buffer_size(), 0x100000u);
    EXPECT_EQ(channel->port(), 0x120u);
    EXPECT_EQ(channel->irq(), 12u);
    EXPECT_EQ(channel->baud_rate(), 0x200000u);
    EXPECT_TRUE(channel->external_clock());
  }
}

// Shows the dialog by changing what it is given.
struct Retype {
  std::string port_text, irq_text;
  DWORD board;
  // Expects the texts of port 0x120 and IRQ 12 first, so it suits only channels that still have
  // those defaults when Edit is called.
  int operator()(CardKind, CardChannelEdit& edit) const {
    EXPECT_EQ(edit.port_text, "0x120");
    EXPECT_EQ(edit.irq_text, "12");
    edit.port_text = port_text;
    edit.irq_text = irq_text;
    edit.board = board;
    return IDOK_RESULT;
  }
};

TEST_F(CardChannel, EditReadsThePortAsHexAndTheIrqAsDecimal) {
  struct Case {
    Retype dialog;
    DWORD port, irq;
    int flags;
  };
  // "340" is hexadecimal even without a prefix, "010" is decimal 10 and not octal 8, and text that
  // is no number gives 0. "0X120" has the same value as before but still counts as a change, since
  // the texts differ. The last row changes only the board, and that alone asks for a restart.
  const Case cases[] = {
      {{"0x120", "12", 0}, 0x120, 12, CHANNEL_STORED},
      {{"0X120", "12", 0}, 0x120, 12, CHANNEL_STORED | CHANNEL_MODIFIED | CHANNEL_RESTART},
      {{"340", "010", 0}, 0x340, 10, CHANNEL_STORED | CHANNEL_MODIFIED | CHANNEL_RESTART},
      {{"zz", "x", 0}, 0, 0, CHANNEL_STORED | CHANNEL_MODIFIED | CHANNEL_RESTART},
      {{"0x120", "12", 1}, 0x120, 12, CHANNEL_STORED | CHANNEL_MODIFIED | CHANNEL_RESTART},
  };
  FillKey(1, 31, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog.port_text);
    Card channel = Make(CardKind::kIsaReceive, false, c.dialog);
    ASSERT_EQ(channel->Load(ChannelKey(1).c_str()), 1);
    EXPECT_EQ(channel->Edit(nullptr, 0), IDOK_RESULT);
    EXPECT_EQ(channel->port(), c.port);
    EXPECT_EQ(channel->irq(), c.irq);
    EXPECT_EQ(channel->GetFlags(), c.flags);
  }
}

// Saves once on board 0 with the defaults, then moves the channel to board 1 with port 0x140 and
// saves again. Device0 must still hold 0x120 afterwards: a save writes the new board's entry and
// does not remove the old one.
TEST_F(CardChannel, ANewBoardWritesUnderItsOwnNameAndLeavesTheOld) {
  for (bool ini_files : {false, true}) {
    SCOPED_TRACE(ini_files);
    home_.Use(ini_files ? "ini" : "registry");
    FillKey(1, 30, 0);
    Card channel = Make(CardKind::kIsaTransmit, ini_files, Retype{"0x140", "5", 1});
    ASSERT_EQ(channel->Load(ChannelKey(1).c_str()), 1);
    // Without this first save there would be no entry for board 0 to check at the end.
    ASSERT_EQ(channel->Save(ChannelKey(1).c_str()), 1);
    ASSERT_EQ(channel->Edit(nullptr, 0), IDOK_RESULT);
    ASSERT_EQ(channel->Save(ChannelKey(1).c_str()), 1);
    // A fresh object proves that the values come from the store and not from the edited channel.
    Card again = Make(CardKind::kIsaTransmit, ini_files);
    ASSERT_EQ(again->Load(ChannelKey(1).c_str()), 1);
    EXPECT_EQ(again->board(), 1u);
    EXPECT_EQ(again->port(), 0x140u);
    EXPECT_EQ(again->irq(), 5u);
    if (ini_files) {
      const std::vector<IniSection> file = LoadIniFile(Ini("Brivo.ini"));
      EXPECT_EQ(IniReadInt(file, "Device0", "Port", 0), 0x120u);
      EXPECT_EQ(IniReadInt(file, "Device1", "Port", 0), 0x140u);
    } else {
      EXPECT_EQ(Find(ValuesOf(DriverKey("Brivo", 0)), "Port").data, Dword(0x120));
      EXPECT_EQ(Find(ValuesOf(DriverKey("Brivo", 1)), "Port").data, Dword(0x140));
    }
  }
}

// A channel object of another library that claims an ISA card's CfgType.
class ForeignChannel final : public CChannelBase {
 public:
  // Derives from CChannelBase and not from CCardChannel, so it has no board or port to read even
  // though it reports type 30.
  explicit ForeignChannel(int number) { number_ = number; }
  int Load(const char*) override { return 1; }
  int Save(const char*) override { return 1; }
  int Edit(IChannelConfig**, int) override { return IDCANCEL_RESULT; }
  int GetCfgType() override { return 30; }
};

TEST(CardChecks, OkRefusesATakenNumberBoardOrPort) {
  Card pci_receive = Make(CardKind::kPciReceive);
  // The defaults put the cards on board 0 and the ISA ones at port 0x120; the clashes below rely
  // on that.
  pci_receive->SetChannelNumber(1);  // board 0
  Card isa_receive = Make(CardKind::kIsaReceive);
  isa_receive->SetChannelNumber(2);  // board 0, port 0x120
  Card edited = Make(CardKind::kIsaTransmit);
  edited->SetChannelNumber(3);
  ForeignChannel foreign(4);
  // The null entry stands for a gap in the host's array, which the check has to step over.
  IChannelConfig* channels[] = {nullptr, pci_receive.get(), isa_receive.get(), edited.get(), &foreign};
  struct Case {
    CardKind kind;
    int number;
    DWORD board;
    std::string port_text;
    std::string warning;
  };
  // Boards clash only within the same bus: board 0 is taken by channel 1 for a PCI card and by
  // channel 2 for an ISA card. Number 3 raises no warning because it belongs to the edited channel
  // itself, while number 4 is refused although its holder is not a card. Ports are compared as
  // typed, so "0X120" does not match "0x120".
  const Case cases[] = {
      {CardKind::kPciTransmit, 2, 5, "", "Channel 2 is already defined."},
      {CardKind::kPciTransmit, 9, 0, "", "Board 0 is used by Channel 1."},
      {CardKind::kPciTransmit, 9, 1, "", ""},
      {CardKind::kIsaTransmit, 3, 0, "0x140", "Board 0 is used by Channel 2."},
      {CardKind::kIsaTransmit, 3, 1, "0x120", "Port 0x120 is used by Channel 2."},
      {CardKind::kIsaTransmit, 3, 1, "0X120", ""},
      {CardKind::kIsaTransmit, 3, 1, "0x140", ""},
      {CardKind::kIsaTransmit, 4, 1, "0x140", "Channel 4 is already defined."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    CardChannelEdit edit;
    edit.number = c.number;
    edit.board = c.board;
    edit.port_text = c.port_text;
    edit.channels = channels;
    // Counts the null entry too; with 4 the foreign channel would be left out and the last row
    // would get no warning.
    edit.count = 5;
    edit.self = edited.get();
    EXPECT_EQ(CheckCardChannelEdit(edit, c.kind), c.warning);
  }
  // The other library's object is never read as a card, whatever its CfgType.
  EXPECT_EQ(FindCardChannel(&foreign), nullptr);
  EXPECT_EQ(FindCardChannel(isa_receive.get()), isa_receive.get());
}

}  // namespace
