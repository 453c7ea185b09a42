// "Receive Log Configuration": a sheet with the one page "Display", the
// display filter: rows received during the previous days and hours, and
// complete ones only. OK writes the page's values; changed() says whether
// the operator changed any.
#pragma once

#include <QDialog>

#include "viewer/model/display_page.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace tovra::viewer {

class CDisplayFilteringPage final : public QWidget {
 public:
  explicit CDisplayFilteringPage(QWidget* parent = nullptr);

  // The values the controls hold now.
  DisplayPageValues Values() const;
  // Writes them (unchecked: 0 days and 0 hours).
  void Apply();
  bool changed() const { return changed_; }

  QCheckBox* filter_box() const { return filter_; }
  QLineEdit* days_edit() const { return days_; }
  QLineEdit* hours_edit() const { return hours_; }
  QCheckBox* complete_box() const { return complete_; }

 private:
  void Changed();

  QCheckBox* filter_;
  QLineEdit* days_;
  QLineEdit* hours_;
  QCheckBox* complete_;
  bool changed_ = false;
};

class CConfigSheet final : public QDialog {
 public:
  explicit CConfigSheet(QWidget* parent = nullptr);
  CDisplayFilteringPage& page() { return *page_; }
  // OK: the page applies.
  void accept() override;

 private:
  CDisplayFilteringPage* page_;
};

}  // namespace tovra::viewer
