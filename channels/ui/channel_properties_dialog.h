// The property dialog of the generic channel type: the channel number, the
// comment and the parameters as an edit list of name and value (number rows
// take only unsigned numbers). At OK the number field is taken, the number
// checked against the page's other channels, and each parameter takes the
// value of its row; only then is the edit given back.
#pragma once

#include "channels/model/generic_channel.h"
#include "channels/ui/channel_dialog.h"

class QLineEdit;

namespace tovra {

class CEditListCtrl;

class CChannelPropertiesDlg final : public CChannelDialog {
 public:
  CChannelPropertiesDlg(GenericChannelEdit& edit, QWidget* parent = nullptr);

 private:
  bool TakeFields() override;

  GenericChannelEdit& edit_;
  QLineEdit* number_ = nullptr;
  QLineEdit* comment_ = nullptr;
  CEditListCtrl* list_ = nullptr;
};

// Runs the dialog modally: IDOK_RESULT or IDCANCEL_RESULT.
GenericDialogRunner GenericDialog(QWidget* parent);

}  // namespace tovra
