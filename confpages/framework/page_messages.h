// The messages between a configuration page and the control panel that shows
// it. Each is sent and answered at once (the sender waits for the answer):
//
//   page -> host  MODIFIED, UNMODIFIED (wparam: the page's window), answer unread;
//                 QUERYGLOBALNAMES before a page opens a service event:
//                 non-zero means "use the Global\ names".
//   host -> page  APPLY: save; 1 saved, 7 saved but the station must restart,
//                 0 not saved (the host keeps the page and its edit).
//                 HOSTQUERY1, HOSTQUERY2: 1. HELP: show the page's help, 1 from
//                 pages with help (0 from the others). HASHELP: 1 when there is
//                 help to show. REFRESH: drop edits and reload, 1.
#pragma once

#include <cstdint>

namespace tovra {

using UINT = std::uint32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_USER = 0x400;
inline constexpr UINT WM_CONFPAGE_MODIFIED = WM_USER + 2000;
inline constexpr UINT WM_CONFPAGE_UNMODIFIED = WM_USER + 2001;
inline constexpr UINT WM_CONFPAGE_QUERYGLOBALNAMES = WM_USER + 2100;
inline constexpr UINT WM_CONFPAGE_APPLY = WM_USER + 2500;
inline constexpr UINT WM_CONFPAGE_HOSTQUERY1 = WM_USER + 2501;
inline constexpr UINT WM_CONFPAGE_HOSTQUERY2 = WM_USER + 2502;
inline constexpr UINT WM_CONFPAGE_HELP = WM_USER + 2503;
inline constexpr UINT WM_CONFPAGE_HASHELP = WM_USER + 2504;
inline constexpr UINT WM_CONFPAGE_REFRESH = WM_USER + 2505;

// Answers of WM_CONFPAGE_APPLY.
inline constexpr LRESULT kApplySaved = 1;
inline constexpr LRESULT kApplySavedRestartNeeded = 7;

// The answer of the base page to a host message it has no handler for, as a
// window's default procedure gives it; APPLY also reports the page unmodified.
LRESULT BasePageAnswer(UINT message);

// "APPLY" for WM_CONFPAGE_APPLY and so on; null for other numbers.
const char* PageMessageName(UINT message);
// The number of a name as PageMessageName gives it; 0 for others.
UINT PageMessageNumber(const char* name);

}  // namespace tovra
