#include "confpages/framework/config_page.h"

#include <QApplication>
#include <map>

#include "confpages/framework/page_exports.h"
#include "gui/message_box.h"

namespace tovra {
namespace {

// This library's pages that have their window, by widget. Each library has
// its own copy of the framework and so sees only its own pages.
std::map<const QWidget*, CConfigPage*>& LivePages() {
  static std::map<const QWidget*, CConfigPage*> pages;
  return pages;
}

}  // namespace

LRESULT SendPageMessage(HWND to, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!to) return 0;
  PageMessageEvent event(message, wparam, lparam);
  QCoreApplication::sendEvent(to, &event);
  return event.result;
}

CConfigPage::CConfigPage() = default;

CConfigPage::~CConfigPage() { LivePages().erase(this); }

HWND CConfigPage::GetHwnd() { return created_ ? this : nullptr; }

void CConfigPage::Destroy() { delete this; }

BOOL CConfigPage::Create(HWND, int, int) { return 0; }

BOOL CConfigPage::CreatePage(HWND parent) {
  if (!parent || created_) return 0;
  setParent(parent);
  created_ = true;
  LivePages()[this] = this;
  OnInitDialog();
  return 1;
}

BOOL CConfigPage::OnInitDialog() { return 1; }

BOOL CConfigPage::PreTranslateMessage(MSG*) { return 0; }

LRESULT CConfigPage::WindowProc(UINT message, WPARAM, LPARAM) {
  if (message == WM_CONFPAGE_APPLY) SetModified(0);
  return BasePageAnswer(message);
}

void CConfigPage::SetModified(BOOL modified) {
  if (!created_) return;
  SendPageMessage(parentWidget(), modified ? WM_CONFPAGE_MODIFIED : WM_CONFPAGE_UNMODIFIED,
                  reinterpret_cast<WPARAM>(static_cast<QWidget*>(this)), 0);
}

int CConfigPage::ShowMessage(const std::string& text, UINT type) {
  // A page without a title of its own takes the title of the window it is shown in.
  return gui::CurrentMessageBoxes().Show(this, text, gui::CaptionFor(this, windowTitle().toStdString()), type);
}

void CConfigPage::SignalServiceEvent(const std::string& event) {
  const bool global = SendPageMessage(parentWidget(), WM_CONFPAGE_QUERYGLOBALNAMES) != 0;
  ::tovra::SignalServiceEvent(event, global, opener_);
}

bool CConfigPage::event(QEvent* event) {
  if (event->type() != PageMessageEvent::kType) return QWidget::event(event);
  auto* message = static_cast<PageMessageEvent*>(event);
  message->result = WindowProc(message->message, message->wparam, message->lparam);
  return true;
}

BOOL FilterPageMessage(MSG* msg) {
  if (!msg) return 0;
  try {
    for (const QWidget* w = msg->hwnd; w; w = w->parentWidget()) {
      const auto found = LivePages().find(w);
      if (found == LivePages().end()) continue;
      if (const BOOL answer = found->second->PreTranslateMessage(msg)) return answer;
    }
  } catch (...) {
    // A page's fault must not take the host down; the host dispatches the message.
  }
  return 0;
}

}  // namespace tovra

extern "C" tovra::BOOL FilterDllMsg(tovra::MSG* msg) { return tovra::FilterPageMessage(msg); }
