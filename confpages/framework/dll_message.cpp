/*
 * Translates Qt key events into Windows-style key messages and tests whether a message belongs to
 * a widget. KeyMessageOf takes the key code from VirtualKeyOf and packs the rest of the event into
 * lParam; MessageIsWithin then works on the receiver stored in hwnd. No state is kept between
 * calls.
 */
#include "confpages/framework/dll_message.h"

#include <QKeyEvent>
#include <QWidget>

namespace tovra {

UINT VirtualKeyOf(int qt_key) {
  if ((qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) || (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9)) {
    return static_cast<UINT>(qt_key);  // Qt uses the ASCII codes too
  }
  // Both ranges run without gaps, so the offset carries over: F5 is F1 plus 4, giving 0x70 + 4 =
  // 0x74.
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(qt_key - Qt::Key_F1);
  switch (qt_key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab, while Windows has one code for both.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

bool MessageIsWithin(const MSG& msg, const QWidget* widget) {
  // The walk starts at the receiver itself, so a widget is within itself, and a null hwnd answers
  // false.
  for (const QWidget* w = msg.hwnd; w; w = w->parentWidget()) {
    if (w == widget) return true;
  }
  return false;
}

bool KeyMessageOf(HWND receiver, const QKeyEvent& event, MSG& out) {
  const bool press = event.type() == QEvent::KeyPress;
  if (!press && event.type() != QEvent::KeyRelease) return false;
  const UINT key = VirtualKeyOf(event.key());
  // Both refusals come before the first write, so out is unchanged when the answer is false.
  if (key == 0) return false;
  out.hwnd = receiver;
  out.message = press ? WM_KEYDOWN : WM_KEYUP;
  out.wParam = key;
  // Bit 30: the key was down before (a repeat, or any release); bit 31: released.
  const LPARAM was_down = !press || event.isAutoRepeat() ? LPARAM{1} << 30 : 0;
  // A first press gives 1, a repeated press 0x40000001 and a release 0xC0000001.
  out.lParam = 1 | was_down | (press ? 0 : LPARAM{1} << 31);
  return true;
}

}  // namespace tovra
