/*
 * Drives the channel dialogs through their named widgets and checks what OK gives back, which
 * warning a bad value brings and that a refused dialog stays open. The fixture supplies the edited
 * channel, a second one holding another number and a recorder for message boxes. Dialogs that a
 * test builds itself are shown without a modal loop, so the test can click OK and then read the
 * result and the edit structure. The generic channel's own Edit call blocks instead, and a timer
 * queued beforehand works the dialog from inside its event loop.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "channels/model/unknown_channel.h"
#include "channels/tests/channel_store.h"
#include "channels/ui/channel_properties_dialog.h"
#include "channels/ui/edit_list_ctrl.h"
#include "channels/ui/in_place_edit.h"
#include "channels/ui/ip_channel_dialog.h"
#include "channels/ui/tests/dialog_driver.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"

namespace {

using namespace tovra;
using test::ChannelKey;
using namespace tovra::test::dialogs;

// Members are built in declaration order: the application first, and the channels before the array
// that holds their addresses. An edit structure filled from all_ and self_ points into the
// fixture, so it is good only while the test runs.
class ChannelDialogs : public test::ChannelStore {
 protected:
  ChannelDialogs() {
    self_.SetChannelNumber(5);
    other_.SetChannelNumber(6);
  }

  // Channel 5's values as an IP dialog gets them.
  IpChannelEdit IpEdit(const std::string& interface, DWORD port) {
    // Every value here passes the dialogs' checks, so a case that alters one field gets the answer
    // for that field alone.
    IpChannelEdit edit;
    edit.number = 5;
    edit.interface_text = interface;
    edit.multicast_address = "239.1.2.3";
    edit.port = port;
    edit.buffer_size = 65536;
    edit.bandwidth = 250000;
    edit.ttl = 4;
    edit.channels = all_;
    edit.count = 2;
    // Tells which entry of channels is the edited one: keeping number 5 is accepted, while 6, held
    // by the other entry, is refused as taken.
    edit.self = &self_;
    return edit;
  }

  gui::test::WithApplication app_;
  gui::test::RecordedBoxes boxes_;
  CUnknownChannel self_, other_;  // the edited channel has number 5, another one 6
  IChannelConfig* all_[2] = {&other_, &self_};
};

TEST_F(ChannelDialogs, TheGenericDialogListsTheParametersByNameAndStoresAnEditedNumber) {
  RegKey key = CreateKey(ChannelKey(5));
  ASSERT_EQ(key.SetDword("CfgType", 3), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Zeta", "last"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("baud", 9600), ERROR_SUCCESS);
  // Neither this binary value nor CfgType is among the rows expected below.
  const std::uint8_t blob[] = {1, 0, 2};
  ASSERT_EQ(key.SetValue("Blob", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Alpha", "first"), ERROR_SUCCESS);

  std::vector<std::string> rows;
  std::string edited;
  auto* channel = new CGenericChannel(GenericDialog(nullptr));
  channel->SetChannelNumber(5);
  ASSERT_EQ(channel->Load(ChannelKey(5).c_str()), 1);
  // Drives the modal dialog; whatever fails, the dialog is closed after.
  const auto drive = [&](QWidget* dialog) {
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto& list = Child<CEditListCtrl>(*dialog, "parameters");
    for (int i = 0; i < list.GetItemCount(); ++i) rows.push_back(list.GetItemText(i, 0) + "=" + list.GetItemText(i, 1));
    // Row 1 is baud once the list is sorted: Alpha 0, baud 1, Zeta 2.
    list.SetSelectedItem(1);
    list.setFocus();
    Key(Qt::Key_Return);
    // A failed ASSERT leaves only this lambda; the timer callback goes on to reject the dialog, so
    // the blocked Edit call can still return.
    ASSERT_NE(list.editor(), nullptr);
    list.editor()->setText("0x1F");
    // The first Return opened the editor; this one ends it and stores the text.
    Key(Qt::Key_Return);
    edited = list.GetItemText(1, 1);
    ClickOk(*dialog);
  };
  // Queued before Edit because Edit does not return until the dialog closes; the callback runs in
  // the dialog's event loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    drive(dialog);
    // After a good OK the dialog is hidden already and its accepted result stands.
    if (dialog->isVisible()) dialog->reject();
  });
  IChannelConfig* all[] = {&other_, channel};
  EXPECT_EQ(channel->Edit(all, 2), IDOK_RESULT);
  // The order ignores case: by byte value "Zeta" (Z is 0x5A) would come before "baud" (b is 0x62).
  EXPECT_EQ(rows, (std::vector<std::string>{"Alpha=first", "baud=9600", "Zeta=last"}));
  EXPECT_EQ(edited, "0x1F");
  EXPECT_EQ(channel->GetFlags(), CHANNEL_STORED | CHANNEL_MODIFIED | CHANNEL_RESTART);
  ASSERT_EQ(channel->Save(ChannelKey(5).c_str()), 1);
  channel->Destroy();
  DWORD baud = 0;
  EXPECT_EQ(key.QueryDword("baud", baud), ERROR_SUCCESS);
  // The hexadecimal text was stored as a number: 0x1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(baud, 31u);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ChannelDialogs, TheGenericDialogRefusesANumberOutOfRangeOrTaken) {
  struct Case {
    const char* number;
    const char* warning;  // "" closes with OK
    const char* caption;
  };
  // The field's own check is captioned with the dialog's title.
  const Case cases[] = {
      {"0", "The value must be an unsigned integer from 1 to 65535.", "Edit Channel Properties"},
      {"65536", "The value must be an unsigned integer from 1 to 65535.", "Edit Channel Properties"},
      {"6", "Channel 6 is already defined.", "Permanent Channels"},
      {"5", "", ""},
      {"40000", "", ""},
  };
  for (const Case& c : cases) {
    // The recorder lasts for the whole test, so without this the second refusal would count two
    // boxes.
    boxes_.shown.clear();
    GenericChannelEdit edit;
    edit.number = 5;
    edit.comment = "roof";
    edit.channels = all_;
    edit.count = 2;
    edit.self = &self_;
    CChannelPropertiesDlg dialog(edit);
    dialog.show();
    Child<QLineEdit>(dialog, "channelNumber").setText(c.number);
    // A valid change in each case, so a refused number shows that OK gives back nothing unless the
    // whole dialog passes.
    Child<QLineEdit>(dialog, "comment").setText("attic");
    ClickOk(dialog);
    if (*c.warning == '\0') {
      EXPECT_TRUE(boxes_.shown.empty()) << c.number;
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.number;
      EXPECT_EQ(edit.number, std::stoi(c.number));
      EXPECT_EQ(edit.comment, "attic");
      continue;
    }
    ASSERT_EQ(boxes_.shown.size(), 1u) << c.number;
    EXPECT_EQ(boxes_.shown[0].text, c.warning);
    EXPECT_EQ(boxes_.shown[0].caption, c.caption);
    EXPECT_TRUE(dialog.isVisible()) << c.number;
    EXPECT_EQ(Child<QLineEdit>(dialog, "channelNumber").text(), c.number);  // kept as entered
    EXPECT_EQ(edit.number, 5);
    EXPECT_EQ(edit.comment, "roof");
  }
}

TEST_F(ChannelDialogs, TheIpDialogsCheckAtOkInOrder) {
  struct Case {
    const char* what;
    bool transmit;
    const char* field;
    const char* text;
    const char* warning;  // "" closes with OK
  };
  const Case cases[] = {
      {"all fine", false, "port", "5000", ""},
      {"port 0 passes the field and is refused", false, "port", "0", "Invalid port number."},
      {"port 0 in transmit", true, "port", "0", "Invalid port number."},
      {"port past the field", true, "port", "65536", "The value must be an unsigned integer from 0 to 65535."},
      {"receive all", false, "interface", "all", ""},
      {"receive ALL", false, "interface", "ALL", ""},
      {"transmit all", true, "interface", "all", "Invalid interface."},
      {"transmit ALL", true, "interface", "ALL", "Invalid interface."},
      {"(default) in lower case", false, "interface", "(default)", "Invalid interface."},
      {"an address as interface", true, "interface", "10.0.0.2", ""},
      {"a group with junk", false, "multicastAddress", "239.1.1.1junk", "Invalid multicast address."},
      {"the station's own loopback channel", false, "multicastAddress", "127.0.0.1", ""},
      {"loopback in transmit", true, "multicastAddress", "127.0.0.1", "Invalid multicast address."},
      {"a unicast address", false, "multicastAddress", "10.0.0.2", "Invalid multicast address."},
      {"taken number", true, "channelNumber", "6", "Channel 6 is already defined."},
      {"own number", true, "channelNumber", "5", ""},
      {"number 0", false, "channelNumber", "0", "The value must be an unsigned integer from 1 to 65535."},
      {"time-to-live no number", true, "ttl", "x", "The value must be an unsigned integer from 0 to 4294967295."},
  };
  for (const Case& c : cases) {
    boxes_.shown.clear();
    IpChannelEdit edit = IpEdit(kDefaultInterface, 8000);
    const AddressSource none = [] { return std::vector<std::string>{}; };
    std::unique_ptr<QDialog> dialog;
    if (c.transmit) {
      dialog = std::make_unique<CIpMulticastTransmitDlg>(edit, none);
    } else {
      dialog = std::make_unique<CIpMulticastReceiveDlg>(edit, none);
    }
    dialog->show();
    // The interface is a combo box, and Child throws when no widget has both the name and the type
    // asked for.
    if (std::string(c.field) == "interface") {
      Child<QComboBox>(*dialog, "interface").setEditText(c.text);
    } else {
      Child<QLineEdit>(*dialog, c.field).setText(c.text);
    }
    ClickOk(*dialog);
    if (*c.warning == '\0') {
      EXPECT_TRUE(boxes_.shown.empty()) << c.what << ": " << (boxes_.shown.empty() ? "" : boxes_.shown[0].text);
      EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.what;
      continue;
    }
    ASSERT_EQ(boxes_.shown.size(), 1u) << c.what;
    EXPECT_EQ(boxes_.shown[0].text, c.warning) << c.what;
    EXPECT_TRUE(dialog->isVisible()) << c.what;
    EXPECT_EQ(edit.port, 8000u) << c.what;  // nothing given back
    EXPECT_EQ(edit.interface_text, kDefaultInterface) << c.what;
  }
}

TEST_F(ChannelDialogs, TheIpDialogShowsItsValuesAndGivesThemBack) {
  IpChannelEdit edit = IpEdit("10.0.0.2", 5000);
  edit.comment = "uplink";
  CIpMulticastTransmitDlg dialog(edit, [] { return std::vector<std::string>{"192.168.1.5", "10.0.0.2"}; });
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Edit Channel Properties (IP Multicast Transmit)");
  auto& interface = Child<QComboBox>(dialog, "interface");
  QStringList offered;
  for (int i = 0; i < interface.count(); ++i) offered << interface.itemText(i);
  // "(Default)" leads, the addresses come sorted rather than in the source's order, and the one
  // already in edit is not listed twice.
  EXPECT_EQ(offered, (QStringList{"(Default)", "10.0.0.2", "192.168.1.5"}));
  EXPECT_EQ(interface.currentText(), "10.0.0.2");
  EXPECT_EQ(Child<QLineEdit>(dialog, "ttl").text(), "4");
  EXPECT_EQ(Child<QLineEdit>(dialog, "bandwidth").text(), "250000");
  Child<QLineEdit>(dialog, "bufferSize").setText("1024");
  interface.setEditText("(Default)");
  ClickOk(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(edit.buffer_size, 1024u);
  EXPECT_EQ(edit.interface_text, "(Default)");
  EXPECT_EQ(edit.comment, "uplink");
  EXPECT_EQ(edit.port, 5000u);

  // Copied after OK, so its interface is "(Default)" and the box needs no second entry.
  IpChannelEdit receive = edit;
  CIpMulticastReceiveDlg without(receive, [] { return std::vector<std::string>{}; });
  auto& only = Child<QComboBox>(without, "interface");
  ASSERT_EQ(only.count(), 1);
  EXPECT_EQ(only.itemText(0), "(Default)");
  // Asked of Qt directly because Child would throw for the missing field; the receive dialog has
  // no time-to-live.
  EXPECT_EQ(without.findChild<QLineEdit*>("ttl"), nullptr);
}

}  // namespace
