// tovra-cpl: the control panel that shows the station's configuration pages.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <filesystem>

#include "gui/bus_window.h"
#include "gui/looks.h"
#include "platform/tool_options.h"
#include "tools/tovra-cpl/cpl_options.h"
#include "tools/tovra-cpl/cpl_window.h"
#include "tools/tovra-cpl/script_runner.h"

namespace {

using namespace tovra::cpl;

int Usage(const std::string& error) { return tovra::ToolUsageExit("tovra-cpl", kCplUsage, error); }

// Help is answered before Qt starts, so that it needs no display; Qt's own
// options are taken off the line only once it has.
bool AskedForHelp(int argc, char** argv) {
  CplOptions options;
  std::string error;
  return ParseCplArguments(tovra::ToolArgumentsOf(argc, argv), options, error) && options.help;
}

bool ReadScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot read " + path;
    return false;
  }
  const QByteArray text = file.read(kMaxScriptBytes + 1);
  return ParseScript(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), out, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (AskedForHelp(argc, argv)) return tovra::ToolUsageExit("tovra-cpl", kCplUsage, "");
  tovra::gui::PrepareLooks();
  QApplication app(argc, argv);  // takes Qt's own options off the command line
  tovra::gui::ApplyLooks(app);

  std::vector<std::string> args;
  for (const QString& arg : QCoreApplication::arguments().mid(1)) args.push_back(arg.toStdString());
  CplOptions options;
  std::string error;
  if (!ParseCplArguments(args, options, error)) return Usage(error);

  std::vector<PageModule> modules;
  if (options.modules.empty()) {
    for (const char* name : kDefaultModules) {
      const std::string file = ProgramFolder() + "/" + name;
      PageModule module;
      if (!std::filesystem::exists(file)) continue;
      if (LoadPageModule(file, module, error)) modules.push_back(std::move(module));
      else std::fprintf(stderr, "tovra-cpl: %s\n", error.c_str());
    }
  }
  for (const std::string& file : options.modules) {
    PageModule module;
    if (!LoadPageModule(file, module, error)) return Usage(error);
    modules.push_back(std::move(module));
  }

  std::vector<ScriptCommand> script;
  if (!options.script.empty() && !ReadScript(options.script, script, error)) {
    std::fprintf(stderr, "tovra-cpl: %s: %s\n", options.script.c_str(), error.c_str());
    return 2;
  }

  auto* window = new CplWindow(options, std::move(modules));
  // Found there by the viewer's "Tovra Configuration", which raises it.
  tovra::gui::BusWindow bus(*window, tovra::gui::kControlPanelClass, tovra::gui::kControlPanelTitle,
                            tovra::gui::kControlPanelRestore);
  window->show();
  window->activateWindow();
  if (!options.script.empty()) (new ScriptRunner(*window, std::move(script)))->Start();
  const int code = app.exec();
  delete window;  // its pages go before the libraries and the application
  return code;
}
