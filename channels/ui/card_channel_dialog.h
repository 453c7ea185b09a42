// The property dialogs of the data-card channel types. They show a
// CardChannelEdit and, on OK, take the fields (numbers refused as every
// number field is: the channel number 1 to 65535, the board 0 to 7, the ISA
// bandwidth 9600 to 20000000), run the card checks
// (channels/model/card_channel.h) and only then give the values back into
// it. The ISA port and IRQ boxes offer the usual settings and take any text.
#pragma once

#include "channels/model/card_channel.h"
#include "channels/ui/channel_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tovra {

class CCardChannelDlg : public CChannelDialog {
 protected:
  CCardChannelDlg(CardKind kind, CardChannelEdit& edit, QWidget* parent);

 private:
  bool TakeFields() override;

  const CardKind kind_;
  CardChannelEdit& edit_;
  QLineEdit* number_ = nullptr;
  QLineEdit* comment_ = nullptr;
  QLineEdit* board_ = nullptr;
  QComboBox* port_ = nullptr;
  QComboBox* irq_ = nullptr;
  QButtonGroup* clock_ = nullptr;  // 0 "Internal", 1 "External"
  QCheckBox* alt_clock_ = nullptr;
  QLineEdit* bandwidth_ = nullptr;
  QLineEdit* buffer_size_ = nullptr;
};

class CPciReceiveDlg final : public CCardChannelDlg {
 public:
  explicit CPciReceiveDlg(CardChannelEdit& edit, QWidget* parent = nullptr)
      : CCardChannelDlg(CardKind::kPciReceive, edit, parent) {}
};
class CPciTransmitDlg final : public CCardChannelDlg {
 public:
  explicit CPciTransmitDlg(CardChannelEdit& edit, QWidget* parent = nullptr)
      : CCardChannelDlg(CardKind::kPciTransmit, edit, parent) {}
};
class CIsaTransmitDlg final : public CCardChannelDlg {
 public:
  explicit CIsaTransmitDlg(CardChannelEdit& edit, QWidget* parent = nullptr)
      : CCardChannelDlg(CardKind::kIsaTransmit, edit, parent) {}
};
class CIsaReceiveDlg final : public CCardChannelDlg {
 public:
  explicit CIsaReceiveDlg(CardChannelEdit& edit, QWidget* parent = nullptr)
      : CCardChannelDlg(CardKind::kIsaReceive, edit, parent) {}
};

// Runs the kind's dialog modally: IDOK_RESULT or IDCANCEL_RESULT.
CardDialogRunner CardDialog(QWidget* parent);

}  // namespace tovra
