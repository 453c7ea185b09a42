/*
 * Drives the card dialogs and the new-channel dialog as a user would: fields are found by object
 * name, filled in, and OK is clicked. Warnings are collected in boxes_ instead of being waited on,
 * so a test can compare their text and then see whether the dialog stayed open. The fixture
 * supplies channels that already occupy numbers, a board and a port, and most cases change one
 * field of an otherwise acceptable edit. Two tests also save pictures of the dialogs under
 * card-dialog-grabs.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

#include "channels/model/card_channel.h"
#include "channels/model/unknown_channel.h"
#include "channels/tests/channel_store.h"
#include "channels/ui/card_channel_dialog.h"
#include "channels/ui/new_channel_dialog.h"
#include "channels/ui/tests/dialog_driver.h"
#include "gui/grab.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"

namespace {

using namespace tovra;
using namespace tovra::test::dialogs;
using test::ChannelKey;

// Returns null for a kind outside the four cases. The tests declare edit before the dialog, so it
// is destroyed after it.
std::unique_ptr<CCardChannelDlg> MakeDialog(CardKind kind, CardChannelEdit& edit) {
  switch (kind) {
    case CardKind::kPciReceive: return std::make_unique<CPciReceiveDlg>(edit);
    case CardKind::kPciTransmit: return std::make_unique<CPciTransmitDlg>(edit);
    case CardKind::kIsaTransmit: return std::make_unique<CIsaTransmitDlg>(edit);
    case CardKind::kIsaReceive: return std::make_unique<CIsaReceiveDlg>(edit);
  }
  return nullptr;
}

// The texts the dialog's fields show, by name; "" for a field it lacks.
struct Shown {
  std::string number, comment, board, port, irq, bandwidth, buffer_size;
  int clock = -1;  // 0 internal, 1 external, -1 no radio buttons
  // 1 when the box is ticked, 0 when it is clear, -1 when the dialog has none.
  int alt_clock = -1;
  // Lets one EXPECT_EQ compare the whole set of fields, including the ones a dialog should lack.
  bool operator==(const Shown&) const = default;
};

// A lookup that finds nothing yields "" or leaves -1 instead of failing, so the same function
// reads all four kinds of dialog and also shows which fields are absent.
Shown ShownBy(QWidget& dialog) {
  Shown shown;
  const auto edit = [&](const char* name) {
    auto* e = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    return e ? e->text().toStdString() : std::string();
  };
  const auto combo = [&](const char* name) {
    auto* c = dialog.findChild<QComboBox*>(QString::fromLatin1(name));
    return c ? c->currentText().toStdString() : std::string();
  };
  shown.number = edit("channelNumber");
  shown.comment = edit("comment");
  shown.board = edit("board");
  shown.port = combo("port");
  shown.irq = combo("irq");
  shown.bandwidth = edit("bandwidth");
  shown.buffer_size = edit("bufferSize");
  if (auto* external = dialog.findChild<QRadioButton*>(QStringLiteral("external"))) {
    // The internal button is looked up once the external one is known to exist. If neither is
    // checked the result is -1, the same as for a dialog without radio buttons.
    shown.clock = external->isChecked() ? 1 : Child<QRadioButton>(dialog, "internal").isChecked() ? 0 : -1;
  }
  if (auto* alt = dialog.findChild<QCheckBox*>(QStringLiteral("altClock"))) shown.alt_clock = alt->isChecked();
  return shown;
}

// The PCI and ISA channels are the ones to collide with, and self_ stands for the channel being
// edited. Members are constructed in declaration order, so app_ exists before the rest and is
// destroyed after them.
class CardDialogs : public test::ChannelStore {
 protected:
  CardDialogs() {
    // Only numbers are set here; the boards and the port noted beside these lines are what a newly
    // made channel starts with.
    pci_.SetChannelNumber(1);  // board 0
    isa_.SetChannelNumber(2);  // board 0, port 0x120
    self_.SetChannelNumber(5);
  }
  // These values pass OK as they stand: board 3 and port 0x140 are free, and number 5 belongs to
  // self_. A test can therefore alter one field and know that any warning comes from it.
  CardChannelEdit Edit() {
    return {.number = 5,
            .comment = "roof",
            .board = 3,
            .buffer_size = 65536,
            .external_clock = false,
            .alt_clock_output = true,
            .baud_rate = 19200,
            .port_text = "0x140",
            .irq_text = "5",
            .channels = all_,
            .count = 3,
            .self = &self_};
  }

  gui::test::WithApplication app_;
  gui::test::RecordedBoxes boxes_;
  CPciReceiveChannel pci_;
  CIsaReceiveChannel isa_;
  CUnknownChannel self_;
  IChannelConfig* all_[3] = {&pci_, &isa_, &self_};
};

TEST_F(CardDialogs, EachOpensWithItsValuesAndKeepsThemAfterARefusedOk) {
  struct Case {
    CardKind kind;
    const char* name;
    const char* caption;
    Shown shown;
  };
  // The Shown values follow the member order: number, comment, board, port, irq, bandwidth, buffer
  // size, clock, alternate clock. For PCI transmit the closing 0, 1 come from external_clock false
  // and alt_clock_output true; the ISA transmit dialog has no alternate clock box and so ends in
  // -1.
  const Case cases[] = {
      {CardKind::kPciReceive, "pci-receive", "Edit Channel Properties (Tovra PCI Receive Card)",
       {"5", "roof", "3", "", "", "", "65536", -1, -1}},
      {CardKind::kPciTransmit, "pci-transmit", "Edit Channel Properties (Tovra PCI Transmit Card)",
       {"5", "roof", "3", "", "", "19200", "65536", 0, 1}},
      {CardKind::kIsaTransmit, "isa-transmit", "Edit Channel Properties (Tovra ISA Transmit Card)",
       {"5", "roof", "3", "0x140", "5", "19200", "65536", 0, -1}},
      {CardKind::kIsaReceive, "isa-receive", "Edit Channel Properties (Tovra ISA Receive Card)",
       {"5", "roof", "3", "0x140", "5", "", "65536", -1, -1}},
  };
  // The path is relative to the working directory; mkpath also succeeds when the folder is already
  // there.
  QDir().mkpath(QStringLiteral("card-dialog-grabs"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is shared by all cases, so it is emptied for the count below to cover this case
    // alone.
    boxes_.shown.clear();
    CardChannelEdit edit = Edit();
    std::unique_ptr<CCardChannelDlg> dialog = MakeDialog(c.kind, edit);
    dialog->show();
    Settle();
    EXPECT_EQ(dialog->windowTitle().toStdString(), c.caption);
    EXPECT_EQ(ShownBy(*dialog), c.shown);
    EXPECT_TRUE(gui::SaveGrab(*dialog, QStringLiteral("card-dialog-grabs/%1.png").arg(QLatin1String(c.name))));
    // Board 8 is refused in every card dialog; the fields keep what was shown and typed.
    Child<QLineEdit>(*dialog, "board").setText("8");
    Child<QLineEdit>(*dialog, "comment").setText("attic");
    ClickOk(*dialog);
    // An ASSERT, since the next line indexes the first box.
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "The value must be an unsigned integer from 0 to 7.");
    EXPECT_TRUE(dialog->isVisible());
    Shown kept = c.shown;
    kept.board = "8";
    kept.comment = "attic";
    EXPECT_EQ(ShownBy(*dialog), kept);
    // The new comment was acceptable by itself, yet it isn't in the struct either: a refused OK
    // hands back none of the fields.
    EXPECT_EQ(edit.board, 3u);
    EXPECT_EQ(edit.comment, "roof");
  }
}

TEST_F(CardDialogs, TheIsaBoxesOfferTheUsualSettingsInOrder) {
  CardChannelEdit edit = Edit();
  CIsaReceiveDlg dialog(edit);
  const auto items = [&](const char* name) {
    QStringList texts;
    auto& box = Child<QComboBox>(dialog, name);
    EXPECT_TRUE(box.isEditable());
    for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
    return texts;
  };
  // List equality covers count and order, so an entry added, lost or moved fails the test.
  EXPECT_EQ(items("port"), (QStringList{"0x120", "0x140", "0x160", "0x180", "0x1a0", "0x1c0", "0x320", "0x340"}));
  EXPECT_EQ(items("irq"), (QStringList{"3", "4", "5", "7", "10", "11", "12", "15"}));
}

TEST_F(CardDialogs, OkChecksTheFieldsThenTheOtherChannels) {
  struct Case {
    CardKind kind;
    const char* field;
    const char* text;
    const char* warning;  // "" closes with OK
  };
  // The 9600 to 20000000 limits hold for ISA transmit, while PCI transmit accepts a bandwidth of
  // 1. Board 0 is reported against Channel 1 for a PCI card and Channel 2 for an ISA card, so
  // boards clash within their own bus. Number 5 passes because it is the edited channel's own.
  const Case cases[] = {
      {CardKind::kIsaTransmit, "bandwidth", "9599", "The value must be an unsigned integer from 9600 to 20000000."},
      {CardKind::kIsaTransmit, "bandwidth", "20000001", "The value must be an unsigned integer from 9600 to 20000000."},
      {CardKind::kIsaTransmit, "bandwidth", "20000000", ""},
      {CardKind::kPciTransmit, "bandwidth", "1", ""},
      {CardKind::kPciTransmit, "board", "0", "Board 0 is used by Channel 1."},
      {CardKind::kIsaTransmit, "board", "0", "Board 0 is used by Channel 2."},
      {CardKind::kIsaTransmit, "port", "0x120", "Port 0x120 is used by Channel 2."},
      {CardKind::kIsaReceive, "port", "0X120", ""},
      {CardKind::kIsaReceive, "channelNumber", "2", "Channel 2 is already defined."},
      {CardKind::kIsaReceive, "channelNumber", "5", ""},
      {CardKind::kPciReceive, "channelNumber", "65536", "The value must be an unsigned integer from 1 to 65535."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.text);
    boxes_.shown.clear();
    CardChannelEdit edit = Edit();
    std::unique_ptr<CCardChannelDlg> dialog = MakeDialog(c.kind, edit);
    dialog->show();
    // The port is an editable combo box; the other fields in the table are line edits.
    if (std::string(c.field) == "port") {
      Child<QComboBox>(*dialog, "port").setEditText(c.text);
    } else {
      Child<QLineEdit>(*dialog, c.field).setText(c.text);
    }
    ClickOk(*dialog);
    if (*c.warning == '\0') {
      // The streamed text puts the unexpected warning into the failure message, and the inner test
      // avoids indexing an empty list.
      EXPECT_TRUE(boxes_.shown.empty()) << (boxes_.shown.empty() ? "" : boxes_.shown[0].text);
      EXPECT_EQ(dialog->result(), QDialog::Accepted);
      continue;
    }
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, c.warning);
    EXPECT_TRUE(dialog->isVisible());
  }
}

TEST_F(CardDialogs, EditRunsTheDialogAndTakesItsValues) {
  auto* channel = new CIsaTransmitChannel(false, CardDialog(nullptr));
  channel->SetChannelNumber(7);
  Shown shown;
  // Queued before Edit is called, because Edit blocks in the dialog's modal loop. The zero timer
  // fires inside that loop, where the dialog is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shown = ShownBy(*dialog);
    // Board and port must both move: the new channel starts with board 0 and port 0x120, which
    // isa_ already uses, and OK would be refused.
    Child<QLineEdit>(*dialog, "board").setText("1");
    Child<QComboBox>(*dialog, "port").setEditText("0x340");
    Child<QComboBox>(*dialog, "irq").setEditText("15");
    Child<QRadioButton>(*dialog, "internal").setChecked(true);
    ClickOk(*dialog);
    // Had OK been refused, the dialog would stay open and Edit would not return. Rejecting it
    // turns a hang into a failed result check.
    if (dialog->isVisible()) dialog->reject();
  });
  IChannelConfig* all[] = {&pci_, &isa_, channel};
  EXPECT_EQ(channel->Edit(all, 3), IDOK_RESULT);
  // Captured before anything was typed, so apart from the number 7 these are a new channel's
  // starting values. The final 1, -1 mean external clock and no alternate clock box.
  EXPECT_EQ(shown, (Shown{"7", "", "0", "0x120", "12", "2097152", "1048576", 1, -1}));
  EXPECT_EQ(channel->board(), 1u);
  EXPECT_EQ(channel->port(), 0x340u);
  EXPECT_EQ(channel->irq(), 15u);
  EXPECT_FALSE(channel->external_clock());
  EXPECT_TRUE(boxes_.shown.empty());
  channel->Destroy();
}

TEST_F(CardDialogs, TheNewDialogTakesAnyNumberItsFieldAllowsButStepsTo32767) {
  struct Case {
    const char* number;
    const char* warning;  // "" closes with OK
  };
  // 40000 lies above the stepping range but within 1 to 65535, so typing it is accepted. Number 2
  // is in range and fails because isa_ has it.
  const Case cases[] = {
      {"40000", ""},
      {"0", "The value must be an unsigned integer from 1 to 65535."},
      {"65536", "The value must be an unsigned integer from 1 to 65535."},
      {"2", "Channel 2 is already defined."},
  };
  // Deliberately out of alphabetical order, so a box that sorted its items would fail the
  // comparison below.
  const std::vector<std::string> types = {"Zeta Card", "Alpha Card", "IP Multicast Receive"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    boxes_.shown.clear();
    NewChannelEdit edit;
    edit.number = 9;
    edit.channels = all_;
    edit.count = 3;
    CNewChannelDlg dialog(edit, types);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "New Permanent Channel");
    auto& type = Child<QComboBox>(dialog, "type");
    QStringList offered;
    for (int i = 0; i < type.count(); ++i) offered << type.itemText(i);
    EXPECT_EQ(offered, (QStringList{"Zeta Card", "Alpha Card", "IP Multicast Receive"}));
    EXPECT_TRUE(type.isEditable());
    EXPECT_EQ(type.currentText(), "Zeta Card");
    EXPECT_EQ(Child<QLineEdit>(dialog, "channelNumber").text(), "9");
    Child<QLineEdit>(dialog, "channelNumber").setText(c.number);
    type.setEditText("Some Type");
    ClickOk(dialog);
    if (*c.warning == '\0') {
      EXPECT_TRUE(boxes_.shown.empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(edit.number, std::stoi(c.number));
      EXPECT_EQ(edit.type_text, "Some Type");
      continue;
    }
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, c.warning);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Child<QLineEdit>(dialog, "channelNumber").text(), c.number);
    // The typed text stays in the field while the struct still holds the proposed 9.
    EXPECT_EQ(edit.number, 9);
  }

  NewChannelEdit edit;
  // One below the top of the stepping range: the first Up reaches 32767 and the second has to stay
  // there.
  edit.number = 32766;
  CNewChannelDlg dialog(edit, types);
  dialog.show();
  QDir().mkpath(QStringLiteral("card-dialog-grabs"));
  EXPECT_TRUE(gui::SaveGrab(dialog, QStringLiteral("card-dialog-grabs/new-channel.png")));
  auto& number = Child<QLineEdit>(dialog, "channelNumber");
  // Sent to the line edit itself, so it passes through the dialog's event filter, whereas the
  // button clicks reach Step through their signals.
  QTest::keyClick(&number, Qt::Key_Up);
  EXPECT_EQ(number.text(), "32767");
  QTest::keyClick(&number, Qt::Key_Up);
  EXPECT_EQ(number.text(), "32767");
  Child<QToolButton>(dialog, "up").click();
  EXPECT_EQ(number.text(), "32767");
  // Above the stepping range, one step down gives 39999, which is pulled back to 32767.
  number.setText("40000");
  Child<QToolButton>(dialog, "down").click();
  EXPECT_EQ(number.text(), "32767");
  // At the lower end 1 - 1 = 0 is raised to 1 again.
  number.setText("1");
  QTest::keyClick(&number, Qt::Key_Down);
  EXPECT_EQ(number.text(), "1");
}

}  // namespace
