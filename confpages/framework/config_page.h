// The page framework of the configuration-page libraries (Cordane, Halvery).
//
// The control panel gets a page from a library's CreateZQConfPage as an
// IConfigPage, calls Create with its own window as parent, shows the window
// that GetHwnd answers, passes the keys of its loop through the library's
// FilterDllMsg, sends the page messages of page_messages.h, and ends with
// Destroy. Page messages travel both ways as synchronous Qt events with an
// answer (SendPageMessage).
//
// CConfigPage is a plain QWidget, not a QDialog: Enter and Escape can never
// end a page. A page has its window, in the framework's sense, from Create on;
// before that it sends nothing and is offered no keys.
#pragma once

#include <QEvent>
#include <QWidget>
#include <string>

#include "confpages/framework/dll_message.h"
#include "confpages/framework/page_messages.h"
#include "confpages/framework/service_event.h"

namespace tovra {

// The interface the host holds, in slot order. It has no virtual destructor:
// the host never deletes a page, it calls Destroy.
class IConfigPage {
 public:
  // The page's window; null before Create.
  virtual HWND GetHwnd() = 0;
  // Destroys the window and deletes the page; the pointer is invalid after.
  virtual void Destroy() = 0;
  // Makes the page's window as a child of parent; non-zero on success. The
  // two numbers are not used.
  virtual BOOL Create(HWND parent, int, int) = 0;

 protected:
  ~IConfigPage() = default;
};

// One page message on its way; the receiver fills result.
class PageMessageEvent final : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x4C4);
  PageMessageEvent(UINT message, WPARAM wparam, LPARAM lparam)
      : QEvent(kType), message(message), wparam(wparam), lparam(lparam) {}

  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
};

// Sends a page message and waits for the answer: 0 when to is null or does not
// handle page messages.
LRESULT SendPageMessage(HWND to, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

class CConfigPage : public QWidget, public IConfigPage {
 public:
  CConfigPage();
  ~CConfigPage() override;
  CConfigPage(const CConfigPage&) = delete;
  CConfigPage& operator=(const CConfigPage&) = delete;

  HWND GetHwnd() override;
  void Destroy() override;
  // The base page has no window of its own to make: 0. Concrete pages answer
  // CreatePage(parent).
  BOOL Create(HWND parent, int, int) override;

  // A key of the host's loop meant for this page or a window inside it,
  // before it is dispatched: non-zero takes it (it is not dispatched).
  virtual BOOL PreTranslateMessage(MSG* msg);

  // How SignalServiceEvent opens events; the station's own by default.
  void SetEventOpener(EventOpener opener) { opener_ = std::move(opener); }

 protected:
  // Gives the page its window under parent and runs OnInitDialog: 1, or 0
  // without a parent.
  BOOL CreatePage(HWND parent);
  // Builds the page's controls and reads its settings.
  virtual BOOL OnInitDialog();

  // A host message; the base answers as BasePageAnswer, APPLY after
  // reporting the page unmodified. Pages call it for what they leave alone.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);

  // MODIFIED or UNMODIFIED to the parent; nothing before Create.
  void SetModified(BOOL modified);
  // A message box owned by the page, with the page's title as caption, or
  // the title of the window the page is shown in when the page has none.
  int ShowMessage(const std::string& text, UINT type);
  // Sets the service's event after a save (service_event.h), asking the
  // parent whether to use the Global\ name.
  void SignalServiceEvent(const std::string& event);

  bool event(QEvent* event) override;

 private:
  bool created_ = false;
  EventOpener opener_ = StationEventOpener();
};

// What FilterDllMsg does: offers msg to this library's page that msg's window
// is, or lies in, then to the pages around that one; the first non-zero answer
// is returned. An exception on the way answers 0.
BOOL FilterPageMessage(MSG* msg);

}  // namespace tovra
