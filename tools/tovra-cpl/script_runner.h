// Runs a test script (cpl_script.h) against the control panel. Each command
// runs from a timer of the event loop, so the script goes on while a modal
// dialog waits in its own loop; the commands then address that dialog.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <vector>

#include "tools/tovra-cpl/cpl_script.h"

class QWidget;

namespace tovra::cpl {

class CplWindow;

class ScriptRunner final : public QObject {
 public:
  ScriptRunner(CplWindow& window, std::vector<ScriptCommand> commands);
  void Start();

 private:
  void Step();
  // false with error set when the command cannot run.
  bool Run(const ScriptCommand& command, std::string& error);
  // The open dialog, else the window.
  QWidget& Root() const;
  QWidget* Find(const std::string& name) const;
  QWidget& FocusTarget() const;
  // A modal dialog is up whose widgets could take the focus, but none has it yet.
  static bool ModalWithoutFocus();
  void Fail(const ScriptCommand& command, const std::string& error);

  CplWindow& window_;
  std::vector<ScriptCommand> commands_;
  std::size_t next_ = 0;
  QTimer timer_;
  // While a wait-for command waits: its deadline.
  bool waiting_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool busy_waiting_ = false;
  std::chrono::steady_clock::time_point busy_deadline_;
};

}  // namespace tovra::cpl
