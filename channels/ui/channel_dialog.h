// What the channel dialogs share: a fixed-size modal dialog in the dialog
// font with a caption and a close box, laid out in dialog units, with the
// labelled fields, OK and Cancel, and the warnings of its checks (captioned
// "Permanent Channels", warning icon, OK; the dialog stays open after).
#pragma once

#include <QDialog>
#include <string>

#include "gui/dialog_units.h"

class QLineEdit;
class QPushButton;

namespace tovra {

class CChannelDialog : public QDialog {
 public:
  // Width and height in dialog units.
  CChannelDialog(const std::string& caption, int width, int height, QWidget* parent);

 protected:
  // Places a widget of this dialog.
  void Place(QWidget& widget, const gui::UnitRect& units);
  // An edit with its label to its left, named name.
  QLineEdit* AddEdit(const char* label, const char* name, const gui::UnitRect& units);
  // The label of a field, left of it from x = 7 on.
  void AddLabel(const char* text, const gui::UnitRect& field);
  // The unit of a field's number, right of it.
  void AddUnit(const char* text, const gui::UnitRect& field);
  // OK (the default button, running TakeFields) and Cancel, 50 x 14 each.
  void AddButtons(int ok_x, int cancel_x, int y);
  void Warn(const std::string& text);

  // Reads the fields at OK and checks them: true closes the dialog with OK.
  virtual bool TakeFields() = 0;
};

}  // namespace tovra
