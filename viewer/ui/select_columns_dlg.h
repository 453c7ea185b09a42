// "Select Columns": every column of a pane with a check for shown; the
// first column's entry cannot be unchecked. OK copies the checks into the
// columns; Cancel changes nothing.
#pragma once

#include <QDialog>

#include <vector>

#include "viewer/model/column_info.h"

class QListWidget;

namespace tovra::viewer {

class CSelectColumnsDlg : public QDialog {
 public:
  CSelectColumnsDlg(std::vector<ColumnInfo> columns, QWidget* parent = nullptr);
  // The columns with the checks of the list (after OK).
  const std::vector<ColumnInfo>& columns() const { return columns_; }
  QListWidget* list() const { return list_; }

  void accept() override;

 private:
  std::vector<ColumnInfo> columns_;
  QListWidget* list_;
};

}  // namespace tovra::viewer
