/*
 * Decodes a type word into a plan, four bits at a time: the lowest choose the buttons, the next
 * the icon, the next the default button. Higher bits, the modality among them, do not affect the
 * plan.
 */
#include "gui/message_box_type.h"

namespace tovra::gui {

MessageBoxPlan PlanMessageBox(unsigned type) {
  MessageBoxPlan plan;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: plan.buttons = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: plan.buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: plan.buttons = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: plan.buttons = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: plan.buttons = {IDRETRY, IDCANCEL}; break;
    default: plan.buttons = {IDOK}; break;
  }
  // MB_YESNO with MB_DEFBUTTON2 is 0x104, so the index is 1 and No becomes the default.
  const unsigned index = (type & MB_DEFMASK) >> 8;
  plan.default_button = plan.buttons[index < plan.buttons.size() ? index : 0];
  for (int answer : plan.buttons) {
    if (answer == IDCANCEL) plan.escape_answer = IDCANCEL;
  }
  // A lone OK also takes Escape. Yes/No and Abort/Retry/Ignore have neither Cancel nor a single
  // button, so their escape answer stays 0.
  if (plan.buttons.size() == 1) plan.escape_answer = plan.buttons.front();
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: plan.icon = MessageIcon::Error; break;
    case MB_ICONQUESTION: plan.icon = MessageIcon::Question; break;
    case MB_ICONWARNING: plan.icon = MessageIcon::Warning; break;
    case MB_ICONINFORMATION: plan.icon = MessageIcon::Information; break;
    default: break;
  }
  return plan;
}

const char* ButtonText(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "";
  }
}

}  // namespace tovra::gui
