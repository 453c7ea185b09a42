/*
 * Edits its own copy of the columns: the constructor makes a checkable row of each, accept()
 * writes the checks back, and the caller reads columns() once exec() has returned Accepted.
 */
#include "viewer/ui/select_columns_dlg.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace tovra::viewer {

CSelectColumnsDlg::CSelectColumnsDlg(std::vector<ColumnInfo> columns, QWidget* parent)
    : QDialog(parent), columns_(std::move(columns)), list_(new QListWidget(this)) {
  setWindowTitle("Select Columns");
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString("  " + columns_[i].title), list_);
    // The row carries its column's index, so accept() need not rely on the order of the rows.
    item->setData(Qt::UserRole, static_cast<int>(i));
    item->setCheckState(columns_[i].shown || i == 0 ? Qt::Checked : Qt::Unchecked);
    // The first column holds the item's own text and stays.
    if (i == 0) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so OK reaches the override below, which stores the checks before the dialog
  // closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
}

void CSelectColumnsDlg::accept() {
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    const auto at = static_cast<std::size_t>(item->data(Qt::UserRole).toInt());
    // Column 0 stays shown whatever its check says.
    columns_[at].shown = at == 0 || item->checkState() == Qt::Checked;
  }
  QDialog::accept();
}

}  // namespace tovra::viewer
