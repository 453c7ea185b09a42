// ServiceModule: the service program TovraSrv. Main takes the command words
// (command_words.h) and, with none, runs the station until it is stopped:
//
//   "RegServer"   registers the program and its script classes (stopping
//                 and removing an installed service first); exit 0 or the
//                 first failing step's code
//   "Service"     the same, and installs the program as a service of the
//                 machine's service manager ("autostart" anywhere on the
//                 line: started at boot)
//   "UnregServer" removes all of that; 0
//   "stop"        stops the installed service and a plain process; 1
//   "start"       starts the service, or, when it is not registered, the
//                 program as a detached process of its own; 0
//   "autostart"   switches the installed service to start at boot; 0
//   "help", "h", "?"  the words and what each does, on stdout; 0
//
// "Service" refuses, changing nothing, where systemd does not run. The
// registration words say on stdout what they did: the station they
// stopped, the service they removed or installed, the classes.
// A machine registry that exists but cannot be read refuses the start
// (kExitRefused) with a line naming it. Every refusal and fatal start-up
// failure goes to stderr too.
//
// Exactly one process runs the station: the one that holds the mutex
// "TovraSrvSingleInstanceMutex"; a second one logs that one runs already and
// ends at once with 0. Before anything else the program gives the run folder
// $TOVRA_RUN to the station's user and the administrators' group (the
// service key's "AdministratorsGroup", platform/run_folder.h); a run folder,
// lock file or event FIFO under the station's names that is not the station's
// user's is refused with a log line naming it, and the program ends with
// kExitRefused.
//
// Run is the life of the station: the named events, the statistics memory,
// the repository with the service's components, the script engine and its
// start-up scripts, the system services, the protocol manager QPM (when it
// is not registered the station runs without reception), the script
// scheduler, the script folders, the watcher, the script classes on the
// socket $TOVRA_RUN/TovraSrv.sock, the start-up folder, then a
// loop until it is told to quit, and every step taken back in order. The
// control-message dispatcher is enabled once the system services run and
// disabled, its handlers dropped, before the last modules are freed; the
// watcher takes the script classes off the socket and stops the script
// folders before the engine goes, and ends the classes' connections after. SIGTERM and
// SIGINT ask it to stop, and so does SIGHUP (a closed terminal, a log
// rotation), as do the named shutdown event (a plain process)
// and the service manager. It tells the service manager READY=1 once
// started and STOPPING=1 when the stop begins.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "component/service_control.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/service.h"
#include "platform/wait.h"
#include "service/script_class_server.h"
#include "service/script_folders.h"
#include "service/script_scheduler.h"
#include "service/service_components.h"
#include "service/startup_steps.h"
#include "service/system_service_list.h"
#include "service/watcher.h"

namespace tovra {

inline constexpr const char* kServiceName = "Tovra";
inline constexpr const char* kInstanceMutexName = "TovraSrvSingleInstanceMutex";
inline constexpr const char* kShutdownEventName = "ZQ_EVENT_ShutdownService";
inline constexpr const char* kResetEventName = "ZQ_EVENT_ResetScriptFolders";
inline constexpr const char* kChannelsEventName = "ZQ_EVENT_UpdatePermanentChannels";
// The exit code of a start refused over a named object that is not the
// station's user's.
inline constexpr int kExitRefused = 1;

class ServiceModule final : private WatcherActions {
 public:
  ServiceModule(ServiceManager& manager, ServiceComponents& components);
  ~ServiceModule();
  ServiceModule(const ServiceModule&) = delete;
  ServiceModule& operator=(const ServiceModule&) = delete;

  // The program: the arguments after its name as one line; the exit code.
  int Main(std::string_view line);

  int RegisterServer(bool as_service, bool auto_start);
  int UnregisterServer();
  bool Install(bool auto_start);
  bool Uninstall();
  bool IsInstalled();
  int StopCommand();
  int StartCommand();
  int SetAutoStart();

  // Prepares the run folder, takes the instance mutex and runs; returns at
  // once, with a log line, when another process holds the mutex or the run
  // folder or the mutex is not the station's user's (the exit code then
  // kExitRefused).
  void Start();
  void Run();

  // false with the reason in *error when error is not null.
  bool AcquireInstanceMutex(NamedObjectError* error = nullptr);
  void ReleaseInstanceMutex();
  // Sets "LoadFailMsg" of the service key (null: the empty text); failures
  // are ignored.
  static void WriteLoadFailMsg(const char* text);

 private:
  void FreeUnusedModules() override;
  void ResetScriptFolders() override;
  void UpdateChannels() override;
  void ShutDown() override;

  // Run's start-up, each step with its undo; its shut-down is their undos,
  // last first, after the watcher's half.
  std::vector<StartupSteps::Step> RunSteps();
  void TakeStopSignals();
  bool CreateEvents();  // false: no shutdown event, the start-up ends
  void CloseEvents();
  void StartQpm();
  void StopQpm();
  void StartWatcher();
  void StopWatcher();
  // The main loop: until quit_ is set; a stop signal asks for the stop.
  void WaitForQuit();

  // The stop request of the service manager or of a signal.
  void RequestStop();
  void ReportStopping();
  void SetShutdownEvent();
  void LogError(int level, const char* text);
  // A fatal start-up line: logged at the fatal level and written to stderr.
  void Fatal(const std::string& text);
  // What a command word did, on stdout.
  void Say(const std::string& text);
  // After StopCommand: that it stopped a running station, when it did.
  void SayStopped();
  // Logs why a named object refused the start, leaves it in "LoadFailMsg"
  // and sets kExitRefused.
  void RefuseStart(const NamedObjectError& error);
  void MessageBox(const char* text);

  ServiceManager& manager_;
  ServiceComponents& components_;
  bool run_as_service_ = true;
  int exit_code_ = 0;  // the service status's exit code, Main's answer
  std::unique_ptr<NamedMutex> instance_mutex_;

  // The shutdown event is unnamed for a service, named for a plain process.
  std::unique_ptr<Event> shutdown_local_;
  std::shared_ptr<NamedEvent> shutdown_named_;
  Waitable* shutdown_ = nullptr;
  std::shared_ptr<NamedEvent> reset_;
  std::shared_ptr<NamedEvent> channels_;
  Event quit_{true};  // the end of the main loop
  int signals_ = -1;

  IServiceControl* qpm_ = nullptr;
  std::unique_ptr<ScriptScheduler> scheduler_;  // null when none
  SystemServiceList services_;
  ScriptFolderList folders_;  // queues through components_.runner
  ScriptClassServer classes_;  // the script classes on the service's socket
  WatcherThread watcher_{components_.logger};
  std::atomic<bool> stopping_reported_{false};
  bool stopped_service_ = false;  // the last StopCommand stopped the service
  bool stopped_process_ = false;  // ... or a plain process
};

}  // namespace tovra
