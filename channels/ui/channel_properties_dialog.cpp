/*
 * Shows a generic channel's number, comment and parameters and writes them back at OK. The
 * constructor turns the parameters into list rows tagged as number or text; TakeFields checks the
 * channel number first, then rebuilds the rows from the list and hands them to TakeParameterRows.
 * The edit is held by reference and stays untouched until the checks have passed.
 */
#include "channels/ui/channel_properties_dialog.h"

#include <QLineEdit>

#include "channels/model/channel_checks.h"
#include "channels/model/parameter_rows.h"
#include "channels/ui/edit_list_ctrl.h"
#include "gui/number_field.h"

namespace tovra {

CChannelPropertiesDlg::CChannelPropertiesDlg(GenericChannelEdit& edit, QWidget* parent)
    : CChannelDialog("Edit Channel Properties", 226, 186, parent), edit_(edit) {
  number_ = AddEdit("Channel Number:", "channelNumber", {68, 7, 45, 14});
  comment_ = AddEdit("Comment:", "comment", {68, 27, 151, 14});
  list_ = new CEditListCtrl(this);
  list_->setObjectName(QStringLiteral("parameters"));
  Place(*list_, {7, 49, 212, 111});
  AddButtons(113, 169, 165);

  // Read after Place, which gives the list its final width.
  const int width = list_->contentsRect().width();
  list_->InsertColumn(0, "Parameter", gui::Justify::Left, 2 * width / 5);
  // The rest and not 3/5, so that rounding loses no pixel: 301 splits into 120 and 181.
  list_->InsertColumn(1, "Value", gui::Justify::Left, width - 2 * width / 5);
  list_->SetCheckNumbers(true);
  list_->SetEditLabels(true);
  for (const ParameterRow& row : ParameterRows(edit.parameters)) {
    const int item = list_->InsertItem(list_->GetItemCount(), row.name);
    list_->SetItemText(item, 1, row.value);
    // The tag makes the list refuse a value that is no unsigned number, and tells TakeFields the
    // row's kind again.
    list_->SetItemData(item, row.number ? CEditListCtrl::kNumberRow : CEditListCtrl::kTextRow);
  }
  number_->setText(QString::number(static_cast<unsigned>(edit.number)));
  comment_->setText(QString::fromStdString(edit.comment));
}

bool CChannelPropertiesDlg::TakeFields() {
  std::uint32_t number = 0;
  if (!gui::TakeUnsignedField(*number_, 1, 65535, &number)) return false;
  // The channel being edited is passed along as self, so that its own number can be told from one
  // taken by another channel.
  const std::string warning = NumberTakenWarning(edit_.channels, edit_.count, edit_.self, static_cast<int>(number));
  if (!warning.empty()) {
    Warn(warning);
    return false;
  }
  std::vector<ParameterRow> rows;
  for (int item = 0; item < list_->GetItemCount(); ++item) {
    std::uintptr_t data = CEditListCtrl::kTextRow;
    list_->GetItemData(item, &data);
    rows.push_back({list_->GetItemText(item, 0), list_->GetItemText(item, 1), data == CEditListCtrl::kNumberRow});
  }
  edit_.number = static_cast<int>(number);
  edit_.comment = comment_->text().toStdString();
  TakeParameterRows(edit_.parameters, rows);
  return true;
}

GenericDialogRunner GenericDialog(QWidget* parent) {
  return [parent](GenericChannelEdit& edit) {
    CChannelPropertiesDlg dialog(edit, parent);
    return dialog.exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
  };
}

}  // namespace tovra
