/*
 * Plays script commands one at a time from a single-shot timer. Start arms it, each timeout runs
 * Step, and Step rearms it before handing a command to Run, so a command that blocks in a dialog's
 * own loop does not stall the rest. Root decides where commands land; Find, FocusTarget, dump and
 * grab go through it. next_ is the shared position: Step moves it on, and a wait-for moves it back
 * to be tried again. The exit code carries the result, 0 at the end or on quit and 2 after a
 * failure.
 */
#include "tools/tovra-cpl/script_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <cstdio>

#include "gui/grab.h"
#include "tools/tovra-cpl/cpl_window.h"
#include "tools/tovra-cpl/widget_dump.h"

namespace tovra::cpl {
namespace {

constexpr int kWaitPollMs = 50;
constexpr int kDefaultWaitMs = 10000;

// Drops the mnemonic marks so that a script can name a button as it reads on screen: "&Apply"
// becomes "Apply".
QString ButtonCaption(const QAbstractButton& b) {
  QString text = b.text();
  text.remove(QLatin1Char('&'));
  return text;
}

QString TextOf(QWidget& w) {
  if (auto* l = qobject_cast<QLabel*>(&w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(&w)) return e->text();
  // The text keeps its & here, unlike in ButtonCaption, so a wait-for on a button must spell it
  // out.
  if (auto* b = qobject_cast<QAbstractButton*>(&w)) return b->text();
  return {};
}

void SendKey(QWidget& to, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(&to, &release);
}

// The key a typed character is pressed with: letters and digits have their
// own, other characters come as text alone.
int KeyOfCharacter(QChar c) {
  // Qt's key codes for A to Z and 0 to 9 equal the character codes, so 'a' becomes 'A' and returns
  // 65, which is Qt::Key_A.
  const QChar upper = c.toUpper();
  if ((upper >= QLatin1Char('A') && upper <= QLatin1Char('Z')) || (upper >= QLatin1Char('0') && upper <= QLatin1Char('9'))) {
    return upper.unicode();
  }
  if (c == QLatin1Char(' ')) return Qt::Key_Space;
  return 0;
}

bool WriteFile(const std::string& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path));
  // A failed write returns -1 and a short one fewer bytes, so both give false. Writing no bytes
  // still creates an empty file, which the ready command relies on.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Base 0 lets a prefix choose the base: "0x10" gives 16 and "010" gives 8. The whole text must be
// used up, so "12x" is refused after two characters; empty or out-of-range text makes stoll throw,
// which also gives false.
bool ParseNumber(const std::string& text, long long& out) {
  try {
    std::size_t used = 0;
    out = std::stoll(text, &used, 0);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

}  // namespace

ScriptRunner::ScriptRunner(CplWindow& window, std::vector<ScriptCommand> commands)
    : QObject(&window), window_(window), commands_(std::move(commands)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

void ScriptRunner::Start() { timer_.start(0); }

QWidget& ScriptRunner::Root() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return *modal;
  return window_;
}

// Object names are tried over all widgets before captions, so a name wins over a button that shows
// the same word. Visibility is judged against Root, which passes over widgets on tabs not shown.
QWidget* ScriptRunner::Find(const std::string& name) const {
  const QString wanted = QString::fromStdString(name);
  QWidget& root = Root();
  const QList<QWidget*> all = root.findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (w->isVisibleTo(&root) && w->objectName() == wanted) return w;
  }
  for (QWidget* w : all) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (b && b->isVisibleTo(&root) && ButtonCaption(*b) == wanted) return b;
  }
  return nullptr;
}

bool ScriptRunner::ModalWithoutFocus() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  const QList<QWidget*> children = modal->findChildren<QWidget*>();
  const bool takes_focus = std::any_of(children.begin(), children.end(), [](const QWidget* w) {
    return w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
  });
  // A dialog with nothing that can take the focus must not hold the script up, so it counts as
  // ready.
  if (!takes_focus) return false;
  const QWidget* focus = QApplication::focusWidget();
  return !focus || (focus != modal && !modal->isAncestorOf(focus));
}

QWidget& ScriptRunner::FocusTarget() const {
  QWidget& root = Root();
  // This is the root's own focus child, known even while its window is not the active one.
  if (QWidget* focus = root.focusWidget()) return *focus;
  return root;
}

void ScriptRunner::Fail(const ScriptCommand& command, const std::string& error) {
  std::fprintf(stderr, "tovra-cpl: script line %d: %s\n", command.line, error.c_str());
  QCoreApplication::exit(2);
}

void ScriptRunner::Step() {
  if (next_ >= commands_.size()) {
    QCoreApplication::exit(0);
    return;
  }
  // A page at work (the busy cursor shows) finishes before the next
  // command, as an operator would wait for it; within the default wait. So
  // does a dialog that has just opened and not yet taken the focus, which
  // would otherwise still be reported in the window below it.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy || ModalWithoutFocus()) {
    if (!busy_waiting_) {
      busy_waiting_ = true;
      busy_deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    }
    if (std::chrono::steady_clock::now() < busy_deadline_) {
      timer_.start(kWaitPollMs);
      return;
    }
    // Only a busy cursor past the deadline is a failure; a dialog still without focus by then gets
    // the command anyway.
    if (busy) {
      Fail(commands_[next_], "the window stayed busy");
      return;
    }
  }
  busy_waiting_ = false;
  // Moved on before Run, because steps made inside a nested dialog loop must begin at the
  // following command. The reference stays valid since commands_ does not change while the script
  // runs.
  const ScriptCommand& command = commands_[next_++];
  // Armed before the command runs: a command that opens a modal dialog
  // returns only when the dialog closes, and the next one must run meanwhile.
  timer_.start(0);
  std::string error;
  if (!Run(command, error)) Fail(command, error);
}

bool ScriptRunner::Run(const ScriptCommand& command, std::string& error) {
  const std::vector<std::string>& args = command.args;
  switch (command.verb) {
    case Verb::Key:
      for (const std::string& name : args) {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(name), QKeySequence::PortableText);
        if (sequence.isEmpty()) {
          error = "unknown key \"" + name + "\"";
          return false;
        }
        const QKeyCombination combination = sequence[0];
        // The target is looked up again for each key, since one such as Tab can move the focus.
        SendKey(FocusTarget(), combination.key(), combination.keyboardModifiers(), QString());
      }
      return true;
    case Verb::Type:
      for (const QChar c : QString::fromStdString(args[0])) SendKey(FocusTarget(), KeyOfCharacter(c), Qt::NoModifier, QString(c));
      return true;
    case Verb::Click:
    case Verb::Focus: {
      QWidget* target = Find(args[0]);
      if (!target) {
        error = "no visible widget \"" + args[0] + "\"";
        return false;
      }
      if (command.verb == Verb::Focus) {
        target->setFocus(Qt::OtherFocusReason);
      } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        button->click();
      } else {
        const QPointF centre = QRectF(target->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
      }
      return true;
    }
    case Verb::Tab: {
      long long tab = 0;
      if (!ParseNumber(args[0], tab) || tab < 0 || tab >= window_.Tabs()->count()) {
        error = "no tab " + args[0];
        return false;
      }
      window_.Tabs()->setCurrentIndex(static_cast<int>(tab));
      return true;
    }
    case Verb::Send: {
      UINT message = PageMessageNumber(args[0].c_str());
      long long number = 0;
      // A word that is no message name is tried as a number, so "3013" works too; parameters left
      // out stay 0.
      if (message == 0 && ParseNumber(args[0], number)) message = static_cast<UINT>(number);
      long long wparam = 0, lparam = 0;
      if (message == 0 || (args.size() > 1 && !ParseNumber(args[1], wparam)) ||
          (args.size() > 2 && !ParseNumber(args[2], lparam))) {
        error = "bad page message";
        return false;
      }
      window_.SendToCurrentPage(message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
      return true;
    }
    case Verb::Dump: {
      QWidget& root = Root();
      QJsonObject dump;
      dump["window"] = DumpWindow(window_);
      if (&root != &window_) dump["dialog"] = DumpDialog(root);
      if (!WriteFile(args[0], QJsonDocument(dump).toJson(QJsonDocument::Indented))) {
        error = "cannot write " + args[0];
        return false;
      }
      return true;
    }
    case Verb::Grab:
      if (!gui::SaveGrab(Root(), QString::fromStdString(args[0]))) {
        error = "cannot write " + args[0];
        return false;
      }
      return true;
    case Verb::Ready:
      if (!WriteFile(args[0], {})) {
        error = "cannot write " + args[0];
        return false;
      }
      return true;
    case Verb::WaitFor: {
      long long ms = kDefaultWaitMs;
      if (args.size() > 2 && !ParseNumber(args[2], ms)) {
        error = "bad time " + args[2];
        return false;
      }
      // The deadline outlives this call: only the first try sets it, and waiting_ keeps the
      // retries from starting the time anew. With 500 ms and a poll every 50 ms the text is looked
      // for about ten times.
      if (!waiting_) {
        waiting_ = true;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      }
      QWidget* target = Find(args[0]);
      if (target && TextOf(*target) == QString::fromStdString(args[1])) {
        waiting_ = false;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline_) {
        waiting_ = false;
        error = "\"" + args[0] + "\" did not show \"" + args[1] + "\" in time";
        return false;
      }
      --next_;  // again, a little later
      // Replaces the immediate start that Step has armed.
      timer_.start(kWaitPollMs);
      return true;
    }
    case Verb::Quit:
      // Step has already armed the timer for the next command, which must not run after quit.
      timer_.stop();
      QCoreApplication::exit(0);
      return true;
  }
  return true;
}

}  // namespace tovra::cpl
