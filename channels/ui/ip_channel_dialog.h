// The property dialogs of the IP multicast channel types. They show an
// IpChannelEdit and, on OK, take the fields (numbers refused as every number
// field is), run the IP checks (channels/model/ip_multicast_channel.h) and
// only then give the values back into it. The interface box offers
// "(Default)" and the station's addresses in text order and takes any text.
#pragma once

#include "channels/model/interface_choices.h"
#include "channels/model/ip_multicast_channel.h"
#include "channels/ui/channel_dialog.h"

class QComboBox;
class QLineEdit;

namespace tovra {

class CIpMulticastDlg : public CChannelDialog {
 protected:
  CIpMulticastDlg(bool transmit, IpChannelEdit& edit, const AddressSource& addresses, QWidget* parent);

 private:
  bool TakeFields() override;

  const bool transmit_;
  IpChannelEdit& edit_;
  QLineEdit* number_ = nullptr;
  QLineEdit* comment_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* port_ = nullptr;
  QComboBox* interface_ = nullptr;
  QLineEdit* buffer_size_ = nullptr;
  QLineEdit* ttl_ = nullptr;
  QLineEdit* bandwidth_ = nullptr;
};

class CIpMulticastTransmitDlg final : public CIpMulticastDlg {
 public:
  CIpMulticastTransmitDlg(IpChannelEdit& edit, const AddressSource& addresses, QWidget* parent = nullptr)
      : CIpMulticastDlg(true, edit, addresses, parent) {}
};

class CIpMulticastReceiveDlg final : public CIpMulticastDlg {
 public:
  CIpMulticastReceiveDlg(IpChannelEdit& edit, const AddressSource& addresses, QWidget* parent = nullptr)
      : CIpMulticastDlg(false, edit, addresses, parent) {}
};

// Runs the type's dialog modally: IDOK_RESULT or IDCANCEL_RESULT.
IpDialogRunner IpDialog(bool transmit, AddressSource addresses, QWidget* parent);

}  // namespace tovra
