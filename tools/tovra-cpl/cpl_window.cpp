/*
 * Builds a tab for each page the loaded libraries create and carries messages between panel and
 * page. A page's own messages reach its PageFrame parent, which hands them with the tab number to
 * OnPageMessage; APPLY and HELP go the other way through Send. The page list, the modified flags
 * and the tab widget share one index, so a page enters all three together or none. Pages are
 * destroyed at close or in the destructor, whichever comes first; their tabs stay, but WindowOf
 * then gives null.
 */
#include "tools/tovra-cpl/cpl_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/message_box.h"

namespace tovra::cpl {
namespace {

constexpr char kTitle[] = "Tovra Configuration";

// The parent a page is created under: it answers the page's messages for the
// window, which knows the page by its tab.
class PageFrame final : public QWidget {
 public:
  PageFrame(CplWindow* window, std::size_t tab) : window_(window), tab_(tab) {}

 protected:
  bool event(QEvent* event) override {
    if (event->type() != PageMessageEvent::kType) return QWidget::event(event);
    auto* message = static_cast<PageMessageEvent*>(event);
    // The answer travels back in the event's own result field.
    message->result = window_->OnPageMessage(tab_, message->message, message->wparam);
    return true;
  }

 private:
  CplWindow* window_;
  std::size_t tab_;
};

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // An auto-default button would take Enter as a click while it has the focus.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CplWindow::CplWindow(const CplOptions& options, std::vector<PageModule> modules)
    : options_(options), modules_(std::move(modules)) {
  setWindowTitle(QString::fromLatin1(kTitle));
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("pages"));
  ok_ = Button("ok", "OK", this);
  cancel_ = Button("cancel", "Cancel", this);
  apply_ = Button("apply", "&Apply", this);
  help_ = Button("help", "&Help", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {ok_, cancel_, apply_, help_}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addLayout(buttons);

  // The buttons must exist by now, since a page's message can lead to UpdateButtons. The tab
  // signal is connected later, so adding the first tab does not call it; the call at the end sets
  // the buttons once for all pages.
  for (const PageModule& module : modules_) AddPages(module);

  connect(ok_, &QPushButton::clicked, this, [this] {
    // A failed apply leaves the window open on the page that refused.
    if (Apply()) close();
  });
  connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(help_, &QPushButton::clicked, this, [this] { SendToCurrentPage(WM_CONFPAGE_HELP); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { UpdateButtons(); });
  qApp->installEventFilter(this);
  UpdateButtons();
}

CplWindow::~CplWindow() {
  qApp->removeEventFilter(this);
  // QWidget's destructor deletes the tab widget after this class's members are gone, and a change
  // of tab on the way would run UpdateButtons on them.
  disconnect(tabs_, nullptr, this, nullptr);
  DestroyPages();
}

void CplWindow::AddPages(const PageModule& module) {
  // A null page is a gap and not the end, so every index from 0 to kMaxPageIndex is asked for.
  for (int index = 0; index <= kMaxPageIndex; ++index) {
    IConfigPage* page = module.create(index);
    if (!page) continue;
    // The frame takes the index its page will have. A page that fails below is not added, so the
    // next one gets the same number and the tabs have no holes.
    auto* frame = new PageFrame(this, pages_.size());
    if (!page->Create(frame, 0, 0) || !page->GetHwnd()) {
      // The page goes first, while the frame it was created under still exists.
      page->Destroy();
      delete frame;
      continue;
    }
    // The page fills its tab and follows the window's size; it lays out its
    // own controls on every resize.
    auto* frame_layout = new QVBoxLayout(frame);
    // Never smaller than its template: the panel keeps the room every page
    // needs for its list and buttons.
    page->GetHwnd()->setMinimumSize(page->GetHwnd()->sizeHint().expandedTo(QSize(0, 0)));
    frame_layout->addWidget(page->GetHwnd());
    page->GetHwnd()->show();
    // Until this line WindowOf gives null for the page, so a MODIFIED sent from inside Create is
    // logged but sets no flag.
    pages_.push_back({page, PageLabel(module.file, index)});
    state_.AddPage();
    tabs_->addTab(frame, QString::fromStdString(pages_.back().label));
  }
}

int CplWindow::CurrentTab() const { return tabs_->currentIndex(); }

HWND CplWindow::WindowOf(std::size_t tab) const {
  return tab < pages_.size() && pages_[tab].page ? pages_[tab].page->GetHwnd() : nullptr;
}

LRESULT CplWindow::Send(std::size_t tab, UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT answer = SendPageMessage(WindowOf(tab), message, wparam, lparam);
  const char* name = PageMessageName(message);
  log_.push_back("page " + std::to_string(tab) + " <- " + (name ? name : std::to_string(message)) + ": " +
                 std::to_string(answer));
  return answer;
}

LRESULT CplWindow::SendToCurrentPage(UINT message, WPARAM wparam, LPARAM lparam) {
  const int tab = CurrentTab();
  return tab < 0 ? 0 : Send(static_cast<std::size_t>(tab), message, wparam, lparam);
}

bool CplWindow::Apply() {
  ApplyOutcome outcome = ApplyOutcome::Saved;
  for (std::size_t tab = 0; tab < pages_.size(); ++tab) {
    // With answers 1 and 0 the round stops at tab 1 and shows it: tab 0 has already had its APPLY,
    // and tab 2 gets none.
    outcome = FoldApplyAnswer(outcome, Send(tab, WM_CONFPAGE_APPLY));
    if (outcome == ApplyOutcome::Failed) {
      tabs_->setCurrentIndex(static_cast<int>(tab));
      return false;
    }
  }
  if (outcome == ApplyOutcome::RestartNeeded) {
    gui::CurrentMessageBoxes().Show(this, kRestartNotice, kTitle, gui::MB_OK | gui::MB_ICONINFORMATION);
  }
  return true;
}

LRESULT CplWindow::OnPageMessage(std::size_t tab, UINT message, WPARAM wparam) {
  LRESULT answer = 0;
  switch (message) {
    case WM_CONFPAGE_MODIFIED:
    case WM_CONFPAGE_UNMODIFIED:
      // A page reports for itself only; a stray window handle changes nothing.
      if (WindowOf(tab) && wparam == reinterpret_cast<WPARAM>(WindowOf(tab))) {
        state_.SetModified(tab, message == WM_CONFPAGE_MODIFIED);
        UpdateButtons();
      }
      break;
    case WM_CONFPAGE_QUERYGLOBALNAMES:
      answer = options_.global_names ? 1 : 0;
      break;
    default:
      break;
  }
  const char* name = PageMessageName(message);
  log_.push_back("page " + std::to_string(tab) + " -> " + (name ? name : std::to_string(message)) + ": " +
                 std::to_string(answer));
  return answer;
}

void CplWindow::UpdateButtons() {
  apply_->setEnabled(state_.ApplyEnabled());
  const int tab = CurrentTab();
  // Asked through SendPageMessage and not Send, so this question, repeated at each update, stays
  // out of the log.
  help_->setEnabled(tab >= 0 && SendPageMessage(WindowOf(static_cast<std::size_t>(tab)), WM_CONFPAGE_HASHELP) != 0);
}

bool CplWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;  // a dialog's keys are its own
  // Qt offers an unused key to the parents too; the libraries see it once.
  QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
  if (widget != first) return false;
  MSG msg;
  if (!KeyMessageOf(widget, *static_cast<QKeyEvent*>(event), msg)) return false;
  for (const PageModule& module : modules_) {
    // The first library to take the key ends the search: later ones are not asked, and the widget
    // does not get the key.
    if (module.filter(&msg)) {
      event->accept();
      return true;
    }
  }
  return false;
}

void CplWindow::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, so the pages are ended here and not left until the object is
  // deleted.
  DestroyPages();
  event->accept();
}

void CplWindow::DestroyPages() {
  // The pages go through their own Destroy, before Qt would delete them with
  // their frames.
  for (ShownPage& shown : pages_) {
    if (shown.page) shown.page->Destroy();
    // The null lets the destructor run this again after a close without a second Destroy, and
    // makes WindowOf report the page as gone.
    shown.page = nullptr;
  }
}

}  // namespace tovra::cpl
