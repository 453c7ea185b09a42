// CNewChannelDlg, "New Permanent Channel": the number (1 to 65535, an
// up-down beside it that steps within 1 to 32767) and the type of a new
// channel, from an editable, unsorted box of the type names with the first
// selected. OK refuses a number that a channel of the page already has; the
// type text is the page's to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channels/channel_config.h"
#include "channels/ui/channel_dialog.h"

class QComboBox;
class QLineEdit;

namespace tovra {

struct NewChannelEdit {
  std::int64_t number = 1;  // proposed (the page holds its next number in 64 bits), then entered
  std::string type_text;   // entered
  IChannelConfig** channels = nullptr;
  int count = 0;
};

class CNewChannelDlg final : public CChannelDialog {
 public:
  CNewChannelDlg(NewChannelEdit& edit, const std::vector<std::string>& type_names, QWidget* parent = nullptr);

  // The up-down's range.
  static constexpr int kStepLow = 1;
  static constexpr int kStepHigh = 32767;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool TakeFields() override;
  // One up-down step: the field's number moved by delta, kept within the up-down's range.
  void Step(int delta);

  NewChannelEdit& edit_;
  QLineEdit* number_ = nullptr;
  QComboBox* type_ = nullptr;
};

}  // namespace tovra
