/*
 * Builds both multicast dialogs from one class, with a layout table and the transmit flag deciding
 * what appears. The constructor copies the edit struct into the fields, and TakeFields reads them
 * back into a working copy that replaces the struct once each check has passed. IpDialog wraps
 * this in a callable that makes a fresh dialog per call and turns its outcome into a result code.
 */
#include "channels/ui/ip_channel_dialog.h"

#include <QComboBox>
#include <QLineEdit>

#include "gui/number_field.h"

namespace tovra {
namespace {

// The largest 32-bit value, so as an upper limit it excludes no number that fits the field's type.
constexpr std::uint32_t kAny = 4294967295u;

// Where the fields stand in the two dialogs (dialog units).
struct IpLayout {
  const char* caption;
  int width, height;
  gui::UnitRect number, comment, address, port, interface, buffer_size, ttl, bandwidth;
  int ok_x, cancel_x, buttons_y;
};

constexpr IpLayout kTransmit = {"Edit Channel Properties (IP Multicast Transmit)",
                                224, 186,
                                {69, 7, 55, 14}, {69, 26, 148, 14}, {69, 45, 111, 14}, {69, 64, 55, 14},
                                {69, 83, 111, 14}, {69, 102, 55, 14}, {69, 121, 55, 14}, {69, 140, 55, 14},
                                110, 167, 165};
// The two empty rectangles stand for the time-to-live and bandwidth fields; the constructor reads
// them just for transmit.
constexpr IpLayout kReceive = {"Edit Channel Properties (IP Multicast Receive)",
                               225, 145,
                               {70, 7, 57, 14}, {70, 26, 147, 14}, {70, 45, 105, 14}, {70, 64, 57, 14},
                               {70, 83, 105, 14}, {70, 102, 57, 14}, {}, {},
                               112, 168, 124};

QString Number(DWORD value) { return QString::number(value); }

}  // namespace

// The dialog keeps a reference to edit, so the caller's struct must outlive it. The base class is
// initialised before transmit_ exists, which is why the parameter picks the caption and size.
CIpMulticastDlg::CIpMulticastDlg(bool transmit, IpChannelEdit& edit, const AddressSource& addresses, QWidget* parent)
    : CChannelDialog(transmit ? kTransmit.caption : kReceive.caption, transmit ? kTransmit.width : kReceive.width,
                     transmit ? kTransmit.height : kReceive.height, parent),
      transmit_(transmit),
      edit_(edit) {
  const IpLayout& at = transmit ? kTransmit : kReceive;
  number_ = AddEdit("Channel Number:", "channelNumber", at.number);
  comment_ = AddEdit("Comment:", "comment", at.comment);
  address_ = AddEdit("Multicast Address:", "multicastAddress", at.address);
  port_ = AddEdit("Port:", "port", at.port);
  AddLabel("Interface:", at.interface);
  interface_ = new QComboBox(this);
  interface_->setObjectName(QStringLiteral("interface"));
  interface_->setEditable(true);
  interface_->setInsertPolicy(QComboBox::NoInsert);
  Place(*interface_, at.interface);
  buffer_size_ = AddEdit("Buffer Size:", "bufferSize", at.buffer_size);
  if (transmit) {
    ttl_ = AddEdit("Time-to-live:", "ttl", at.ttl);
    bandwidth_ = AddEdit("Bandwidth:", "bandwidth", at.bandwidth);
    AddUnit("(Bytes/sec)", at.bandwidth);
  }
  AddButtons(at.ok_x, at.cancel_x, at.buttons_y);

  number_->setText(QString::number(static_cast<unsigned>(edit.number)));
  comment_->setText(QString::fromStdString(edit.comment));
  address_->setText(QString::fromStdString(edit.multicast_address));
  port_->setText(Number(edit.port));
  for (const std::string& choice : InterfaceChoices(addresses)) interface_->addItem(QString::fromStdString(choice));
  // Comes after the items are added: the first item put into an empty combo box becomes current
  // and would replace this text.
  interface_->setEditText(QString::fromStdString(edit.interface_text));
  buffer_size_->setText(Number(edit.buffer_size));
  // In a receive dialog ttl_ and bandwidth_ stay null, so each use of them needs this condition.
  if (transmit) {
    ttl_->setText(Number(edit.ttl));
    bandwidth_->setText(Number(edit.bandwidth));
  }
}

bool CIpMulticastDlg::TakeFields() {
  // Starting from a copy lets any return below leave the caller's values untouched. It also
  // carries ttl and bandwidth through unchanged for a receive channel, which has no fields for
  // them.
  IpChannelEdit taken = edit_;
  std::uint32_t number = 0;
  if (!gui::TakeUnsignedField(*number_, 1, 65535, &number)) return false;
  taken.number = static_cast<int>(number);
  taken.comment = comment_->text().toStdString();
  taken.multicast_address = address_->text().toStdString();
  if (!gui::TakeUnsignedField(*port_, 0, 65535, &taken.port)) return false;
  taken.interface_text = interface_->currentText().toStdString();
  if (!gui::TakeUnsignedField(*buffer_size_, 0, kAny, &taken.buffer_size)) return false;
  if (transmit_) {
    if (!gui::TakeUnsignedField(*ttl_, 0, kAny, &taken.ttl)) return false;
    if (!gui::TakeUnsignedField(*bandwidth_, 0, kAny, &taken.bandwidth)) return false;
  }
  // Runs on the copy after the numbers have parsed; an empty text means that nothing was objected
  // to.
  const std::string warning = CheckIpChannelEdit(taken, transmit_);
  if (!warning.empty()) {
    Warn(warning);
    return false;
  }
  edit_ = std::move(taken);
  return true;
}

IpDialogRunner IpDialog(bool transmit, AddressSource addresses, QWidget* parent) {
  // The callable owns its address source but holds parent as a plain pointer, so parent must still
  // exist whenever it is called.
  return [transmit, addresses = std::move(addresses), parent](IpChannelEdit& edit) {
    int result = IDCANCEL_RESULT;
    if (transmit) {
      CIpMulticastTransmitDlg dialog(edit, addresses, parent);
      result = dialog.exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
    } else {
      CIpMulticastReceiveDlg dialog(edit, addresses, parent);
      result = dialog.exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
    }
    return result;
  };
}

}  // namespace tovra
