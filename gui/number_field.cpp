/*
 * Accepts a field's number into out, or leaves out untouched and returns the user to the field.
 */
#include "gui/number_field.h"

#include <QLineEdit>

#include "gui/message_box.h"
#include "gui/number_text.h"

namespace tovra::gui {

bool TakeUnsignedField(QLineEdit& field, std::uint32_t low, std::uint32_t high, std::uint32_t* out) {
  const std::optional<std::uint32_t> value = ReadUnsignedField(field.text().toStdString(), low, high);
  if (value) {
    *out = *value;
    return true;
  }
  ShowAppMessage(field.window(), UnsignedFieldMessage(low, high));
  // Focus moves after Show has returned, when the box no longer holds it.
  field.setFocus(Qt::OtherFocusReason);
  field.selectAll();
  return false;
}

}  // namespace tovra::gui
