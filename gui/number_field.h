// Takes a dialog's number field at OK: the number, or the refusal shown as
// the program's own warning box, with the field focused and its text selected
// so that the user corrects it at once (the dialog stays open).
#pragma once

#include <cstdint>

class QLineEdit;

namespace tovra::gui {

bool TakeUnsignedField(QLineEdit& field, std::uint32_t low, std::uint32_t high, std::uint32_t* out);

}  // namespace tovra::gui
