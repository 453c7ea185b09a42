// The messages of the host's loop that the page libraries see first, through
// their FilterDllMsg: keys pressed and released in the host's window, with the
// key as a Windows virtual-key code. The pages' keyboard commands (F5, Delete,
// Enter, Ctrl+O) reach them only this way.
#pragma once

#include "confpages/framework/page_messages.h"

class QKeyEvent;
class QWidget;

namespace tovra {

// A window: the page libraries and their host are Qt programs.
using HWND = QWidget*;

struct MSG {
  HWND hwnd = nullptr;  // the widget the key goes to
  UINT message = 0;
  WPARAM wParam = 0;    // the virtual-key code
  LPARAM lParam = 0;    // repeat count 1; bit 30 the key was down before, bit 31 released
};

inline constexpr UINT WM_KEYDOWN = 0x100;
inline constexpr UINT WM_KEYUP = 0x101;

inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;  // F2 to F24 follow
inline constexpr UINT VK_F5 = 0x74;
// Letters and digits are their upper-case ASCII codes.

// The virtual-key code of a Qt key; 0 for keys without one.
UINT VirtualKeyOf(int qt_key);

// Whether the message goes to widget or to a window inside it.
bool MessageIsWithin(const MSG& msg, const QWidget* widget);

// The key event as the message the host offers: false for events that are no
// key press or release, or whose key has no virtual-key code.
bool KeyMessageOf(HWND receiver, const QKeyEvent& event, MSG& out);

}  // namespace tovra
