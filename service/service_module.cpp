#include "service/service_module.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

#include "component/repository.h"
#include "component/return_link.h"
#include "platform/data_sources.h"
#include "platform/db.h"
#include "platform/home.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/run_folder.h"
#include "remote/script_client.h"
#include "service/com_registration.h"
#include "service/command_words.h"
#include "service/peer_access.h"
#include "service/service_key.h"
#include "service/startup_steps.h"

namespace tovra {
namespace {

constexpr const char* kAppIdKey = "AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}";
// How long "stop" waits for each of the service and the plain process, in
// one-second steps.
constexpr int kStopWaitSeconds = 60;

void SleepOneSecond() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

// The REG_SZ "LocalService" under the AppID key: the sign that the program
// is registered as a service.
bool RegisteredAsService() {
  RegKey key;
  std::string name;
  return key.Open(HKEY_CLASSES_ROOT, kAppIdKey) == ERROR_SUCCESS &&
         key.QueryString("LocalService", name) == ERROR_SUCCESS;
}

// EnableConnectionPooling of the service key, a REG_DWORD other than 0.
void ApplyConnectionPooling() {
  if (ReadServiceDword("EnableConnectionPooling", 0) != 0) EnableConnectionPooling();
}

void RegisterDirect(const zqID& clsid) {
  Repository::RegisterFactoryDirect(clsid, kServiceOwner, &CreateServiceComponent, true, true);
}

// Makes the return link the settings name ("CurrentCID") and lets it go:
// reports left waiting by the last run are taken up when a link is made, and
// otherwise no link would be made before the next report, which may not come.
void WakeReturnLink() {
  RegKey key;
  std::string text;
  zqID clsid{};
  if (key.Open(HKEY_LOCAL_MACHINE, kFileBasedReturnLinkKey) != ERROR_SUCCESS ||
      key.QueryString("CurrentCID", text) != ERROR_SUCCESS || !zqIDFromText(text.c_str(), &clsid)) {
    return;
  }
  void* out = nullptr;
  if (Repository::CreateInstance(clsid, nullptr, IReturnLink::IID, &out) == REP_OK && out) {
    static_cast<IReturnLink*>(out)->Release();
  }
}

// Whether the machine registry can be read; a missing one is a fresh station.
bool MachineRegistryReadable(std::string* why) {
  RegKey key;
  const LONG r = key.Open(HKEY_LOCAL_MACHINE, "");
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return true;
  std::string detail = RegLastErrorText();
  if (detail.empty()) detail = MachineRegistryPath() + ": " + RegResultText(r);
  *why = "Refused to start: the machine registry cannot be read (" + detail + ").";
  return false;
}

// Three passes, at every stage of shut-down: a module unloaded in one pass
// can release the last objects of one that stayed.
void FreeUnusedLibraries() {
  for (int pass = 0; pass < 3; ++pass) Repository::FreeLibraries();
}

}  // namespace

ServiceModule::ServiceModule(ServiceManager& manager, ServiceComponents& components)
    : manager_(manager), components_(components), services_(components.logger),
      folders_(components.logger, &components.runner), classes_(components.host.Engine(), components.logger) {}

ServiceModule::~ServiceModule() {
  if (signals_ >= 0) close(signals_);
}

int ServiceModule::Main(std::string_view line) {
  switch (ScanCommandWords(line)) {
    case CommandWord::Help: std::fputs(kCommandWordsHelp, stdout); return 0;
    case CommandWord::UnregServer: return UnregisterServer();
    case CommandWord::RegServer: return RegisterServer(false, FindCommandWord(line, "autostart"));
    case CommandWord::Service: return RegisterServer(true, FindCommandWord(line, "autostart"));
    case CommandWord::Stop: return StopCommand();
    case CommandWord::Start: return StartCommand();
    case CommandWord::AutoStart: return SetAutoStart();
    case CommandWord::None: break;
  }
  // Everything the station does is read from there, the log file's name
  // too: a store that exists but cannot be read is no fresh station.
  if (std::string why; !MachineRegistryReadable(&why)) {
    Fatal(why);
    exit_code_ = kExitRefused;
    return exit_code_;
  }
  ApplyConnectionPooling();
  run_as_service_ = RegisteredAsService();
  Start();
  return exit_code_;
}

void ServiceModule::MessageBox(const char* text) { std::fprintf(stderr, "%s: %s\n", kServiceName, text); }

void ServiceModule::Say(const std::string& text) { std::printf("%s: %s\n", kServiceName, text.c_str()); }

// The operator who started the program by hand, or a container without a
// system log, sees it too.
void ServiceModule::Fatal(const std::string& text) {
  LogError(kLogLevelFatal, text.c_str());
  std::fprintf(stderr, "%s: %s\n", kServiceName, text.c_str());
}

void ServiceModule::LogError(int level, const char* text) {
  components_.logger.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, level, text);
}

void ServiceModule::RefuseStart(const NamedObjectError& error) {
  const std::string text = "Refused to start: " + error.text + ".";
  Fatal(text);
  WriteLoadFailMsg(text.c_str());
  exit_code_ = kExitRefused;
}

// --- registration and service control -----------------------------------

int ServiceModule::RegisterServer(bool as_service, bool auto_start) {
  if (std::string why; as_service && !manager_.Available(&why)) {
    MessageBox(("Couldn't install the service: " + why + "; nothing was changed.").c_str());
    return 1;
  }
  StopCommand();
  SayStopped();
  Uninstall();
  if (const long r = RegisterAppId(); r != ERROR_SUCCESS) return static_cast<int>(r);
  RegKey app_id;
  if (const LONG r = app_id.Open(HKEY_CLASSES_ROOT, kAppIdKey); r != ERROR_SUCCESS) return r;
  app_id.DeleteValue("LocalService");
  if (as_service) {
    app_id.SetString("LocalService", kServiceName);
    app_id.SetString("ServiceParameters", "-Service");
    Install(auto_start);
  }
  // A plain process starts at boot only where the machine has a list of
  // such programs; the station's is the service manager, so "RegServer"
  // with "autostart" registers no more than without it.
  const long r = RegisterScriptClasses(OwnProgramPath());
  if (r == ERROR_SUCCESS) Say("Registered the script classes of " + OwnProgramPath() + ".");
  return static_cast<int>(r);
}

int ServiceModule::UnregisterServer() {
  // Stopped first: whether the service is this station's is read from the
  // registration about to go.
  StopCommand();
  SayStopped();
  UnregisterAppId();
  Uninstall();
  UnregisterScriptClasses();
  Say("Removed the registration of the script classes.");
  return 0;
}

void ServiceModule::SayStopped() {
  if (stopped_service_) Say("Stopped the running service first.");
  if (stopped_process_) Say("Stopped the running station first.");
}

bool ServiceModule::IsInstalled() { return manager_.IsInstalled(kServiceName); }

bool ServiceModule::Install(bool auto_start) {
  if (IsInstalled()) return true;
  ServiceDefinition definition;
  definition.name = kServiceName;
  definition.description = "Tovra receiving station";
  definition.program = OwnProgramPath();
  // The service keeps the station it was installed for.
  definition.environment.emplace_back("TOVRA_HOME", HomeDir());
  if (const char* run = std::getenv("TOVRA_RUN"); run && *run) definition.environment.emplace_back("TOVRA_RUN", run);
  if (!manager_.Install(definition, auto_start)) {
    MessageBox("Couldn't create service");
    return false;
  }
  Say(std::string("Installed the service \"") + kServiceName + "\" for the station home " + HomeDir() +
      (auto_start ? "; it starts at boot" : "; it does not start at boot (add -autostart)") +
      ". Start it with \"TovraSrv -start\"; it is restarted when it fails.");
  return true;
}

bool ServiceModule::Uninstall() {
  if (!IsInstalled()) return true;
  if (!manager_.Uninstall(kServiceName)) {
    MessageBox("Service could not be deleted");
    return false;
  }
  Say(std::string("Removed the installed service \"") + kServiceName + "\".");
  return true;
}

int ServiceModule::StopCommand() {
  stopped_service_ = stopped_process_ = false;
  // Only this station's service: a unit of another home stays running.
  if (RegisteredAsService() && IsInstalled()) {
    const bool active = manager_.IsActive(kServiceName);
    if (manager_.Stop(kServiceName)) {
      stopped_service_ = active;
      for (int i = 0; i < kStopWaitSeconds && manager_.IsActive(kServiceName); ++i) SleepOneSecond();
    }
  }
  // A plain process holds the named shutdown event until it ends.
  for (int i = 0; i < kStopWaitSeconds && SetNamedEvent(kShutdownEventName); ++i) {
    stopped_process_ = true;
    SleepOneSecond();
  }
  return 1;
}

int ServiceModule::StartCommand() {
  if (NamedMutexExists(kInstanceMutexName)) return 0;
  if (RegisteredAsService()) {
    // A start the service manager did not take is said, not taken for one.
    if (std::string why; !manager_.Available(&why))
      MessageBox(("Couldn't start service: " + why + "; \"TovraSrv -RegServer\" makes the station a plain process").c_str());
    else if (!manager_.Start(kServiceName))
      MessageBox("Couldn't start service");
    return 0;
  }
  // The program's own file, never one found by a search.
  const std::string self = OwnProgramPath();
  if (!self.empty()) StartDetached(self);
  return 0;
}

int ServiceModule::SetAutoStart() {
  if (!IsInstalled())
    MessageBox("Couldn't open service");
  else if (!manager_.SetAutoStart(kServiceName))
    MessageBox("Failed to set automatic startup.");
  return 0;
}

bool ServiceModule::AcquireInstanceMutex(NamedObjectError* error) {
  instance_mutex_ = NamedMutex::CreateOwned(kInstanceMutexName, error);
  return instance_mutex_ != nullptr;
}

void ServiceModule::ReleaseInstanceMutex() { instance_mutex_.reset(); }

void ServiceModule::WriteLoadFailMsg(const char* text) {
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, kServiceKey) == ERROR_SUCCESS) key.SetString("LoadFailMsg", text ? text : "");
}

void ServiceModule::Start() {
  NamedObjectError error;
  if (!PrepareRunFolder(AdministratorsGroup(), &error)) return RefuseStart(error);
  if (!AcquireInstanceMutex(&error)) {
    // A second instance ends at once, and says so; anything else that stands
    // in the mutex's way was put there by someone who is not the station.
    if (error.fault != NamedObjectFault::kHeld) return RefuseStart(error);
    const std::string text = "The Tovra service runs already (" + error.text + "); this instance ends.";
    components_.logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, kLogLevelStartStop, text.c_str());
    std::fprintf(stderr, "%s: %s\n", kServiceName, text.c_str());
    return;
  }
  // Run the same as a service or by hand; only the shutdown event differs.
  if (run_as_service_ && !manager_.StartedAsService()) run_as_service_ = false;
  Run();
}

// --- the run -------------------------------------------------------------

void ServiceModule::SetShutdownEvent() {
  if (shutdown_local_) shutdown_local_->Set();
  if (shutdown_named_) shutdown_named_->Set();
}

void ServiceModule::ReportStopping() {
  if (!stopping_reported_.exchange(true)) NotifyServiceManager("STOPPING=1");
}

void ServiceModule::RequestStop() {
  ReportStopping();
  if (shutdown_)
    SetShutdownEvent();
  else
    quit_.Set();
}

void ServiceModule::Run() {
  StartupSteps steps(RunSteps());
  if (!steps.Start()) {
    ReleaseInstanceMutex();
    return;
  }
  WaitForQuit();
  steps.Stop();
  components_.logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_SERVICE_STOPPED, kLogLevelStartStop, nullptr);
  ReleaseInstanceMutex();
}

// The start-up in order, each step with what takes it back at shut-down.
// The watcher's shut-down takes down the engine, ScriptRunner, the scheduler
// and the folders before these undos run, so their steps have none here.
std::vector<StartupSteps::Step> ServiceModule::RunSteps() {
  return {
      // Before any thread of ours runs: preparing the data sources sets the
      // environment, and setenv beside another thread's getenv can crash.
      // Later calls, the modules' included, find it set and change nothing.
      {"data sources", [] { PrepareStationDataSources(); return true; }, nullptr},
      // The descriptor is closed with the module.
      {"stop signals", [this] { TakeStopSignals(); return true; }, nullptr},
      {"internal events", [this] { return CreateEvents(); }, [this] { CloseEvents(); }},
      // The statistics memory stays mapped until the process ends.
      {"statistics memory",
       [this] {
         if (components_.statistics.Initialize() != 0)
           LogError(kLogLevelError, "Failed to initialize the Statistics Manager.");
         return true;
       },
       nullptr},
      {"served components",
       [this] {
         components_.system_info.Load();
         ServeComponents(&components_);
         return true;
       },
       [] { ServeComponents(nullptr); }},
      {"repository", [] { Repository::Initialize(); return true; },
       [] {
         FreeUnusedLibraries();
         Repository::Uninitialize();
       }},
      {"Logger, SystemInfo, StatisticsManager",
       [] {
         RegisterDirect(CLSID_Logger);
         RegisterDirect(CLSID_SystemInfo);
         RegisterDirect(CLSID_StatisticsManager);
         return true;
       },
       [] {
         Repository::UnregisterFactory(CLSID_StatisticsManager, kServiceOwner);
         Repository::UnregisterFactory(CLSID_SystemInfo, kServiceOwner);
         Repository::UnregisterFactory(CLSID_Logger, kServiceOwner);
       }},
      // A registration whose file cannot be loaded is named now, since
      // what it serves fails later without a word of why.
      {"registered modules",
       [this] {
         for (const Repository::ModuleFault& f : Repository::UnloadableModules())
           LogError(kLogLevelError, ("The module " + f.path + " cannot be loaded: " + f.reason).c_str());
         return true;
       },
       nullptr},
      {"script engine",
       [this] {
         components_.host.CreateEngine();
         components_.host.RunInitializationScripts();
         return true;
       },
       nullptr},
      {"ScriptRunner", [] { RegisterDirect(CLSID_ScriptRunner); return true; }, nullptr},
      {"system services", [this] { services_.StartAll(); return true; }, [this] { services_.StopAll(); }},
      {"return link", [] { WakeReturnLink(); return true; }, nullptr},
      {"ControlMessageDispatcher",
       [this] {
         components_.dispatcher.Start();
         RegisterDirect(CLSID_ControlMessageDispatcher);
         return true;
       },
       // Handler components go before their modules can be unloaded.
       [this] {
         Repository::UnregisterFactory(CLSID_ControlMessageDispatcher, kServiceOwner);
         components_.dispatcher.Stop();
       }},
      {"QPM", [this] { StartQpm(); return true; },
       [this] {
         StopQpm();
         FreeUnusedLibraries();
       }},
      // The scheduler serves ScheduleScript once it exists, whether or not
      // its thread could start.
      {"script scheduler",
       [this] {
         scheduler_ = std::make_unique<ScriptScheduler>(components_.host.Engine(), components_.logger);
         scheduler_->StartThread();
         components_.host.SetScheduler(scheduler_.get());
         return true;
       },
       nullptr},
      {"script folders", [this] { folders_.StartAll(); return true; }, nullptr},
      {"watcher", [this] { StartWatcher(); return true; }, [this] { StopWatcher(); }},
      // The watcher's shut-down takes the classes off the socket; without it
      // they go now, and their connections when the module goes.
      {"script classes", [this] { classes_.Start(ScriptSocketPath()); return true; },
       [this] {
         if (!watcher_.Running()) classes_.Revoke();
       }},
      {"started",
       [this] {
         WriteLoadFailMsg("");
         components_.logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_SERVICE_STARTED, kLogLevelStartStop, nullptr);
         NotifyServiceManager("READY=1");
         return true;
       },
       nullptr},
      {"start-up folder", [this] { components_.host.RunStartupFolder(); return true; }, nullptr},
  };
}

// The stop signals are taken from a descriptor, so every thread made from
// here on leaves them to the main loop.
void ServiceModule::TakeStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // A closed terminal or a log rotation's HUP stops the station as SIGTERM
  // does, never as a crash would.
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signals_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Only the shutdown event is needed to go on; without the others the
// watcher does without their branches. An event FIFO that is not the
// station's user's ends the start-up, whichever event it is: whoever holds it
// would take the event's signals.
bool ServiceModule::CreateEvents() {
  NamedObjectError error;
  if (run_as_service_) {
    shutdown_local_ = std::make_unique<Event>(true);
    shutdown_ = shutdown_local_.get();
  } else {
    shutdown_named_ = NamedEvent::Create(kShutdownEventName, true, false, &error);
    shutdown_ = shutdown_named_.get();
  }
  if (!shutdown_) {
    if (error.fault == NamedObjectFault::kForeign) {
      RefuseStart(error);
      return false;
    }
    Fatal(error.text);
    Fatal("Failed to create internal events.  Aborting.");
    WriteLoadFailMsg("Failed to create internal events.");
    return false;
  }
  const auto create = [&](const char* name, const char* failure, std::shared_ptr<NamedEvent>& event) {
    event = NamedEvent::Create(name, true, false, &error);
    if (event) return true;
    if (error.fault == NamedObjectFault::kForeign) {
      RefuseStart(error);
      return false;
    }
    LogError(kLogLevelError, error.text.c_str());
    LogError(kLogLevelError, failure);
    return true;
  };
  if (!create(kResetEventName, "Failed to create ScriptFolder reset event.", reset_) ||
      !create(kChannelsEventName, "Failed to create Permanent Channels reset event.", channels_)) {
    CloseEvents();
    return false;
  }
  return true;
}

void ServiceModule::CloseEvents() {
  shutdown_ = nullptr;
  shutdown_local_.reset();
  shutdown_named_.reset();
  reset_.reset();
  channels_.reset();
}

void ServiceModule::StartQpm() {
  void* qpm = nullptr;
  const int created = Repository::CreateInstance(CLSID_QPM, nullptr, IServiceControl::IID, &qpm);
  if (created != REP_OK || !qpm) {
    std::string why = "the module answered " + std::to_string(created);
    if (created == REP_E_NOCLASS) why = "no module is registered for it (register Qpm.so with zqreg)";
    if (created == REP_E_CREATEFAILED) why = "its module cannot be loaded or made no object (the lines before say why)";
    LogError(kLogLevelError, ("Failed to create QPM: " + why + "; the station receives nothing.").c_str());
  } else {
    qpm_ = static_cast<IServiceControl*>(qpm);
    if (const int r = qpm_->Start(); r != 0)
      LogError(kLogLevelError, ("Failed to start QPM (" + std::to_string(r) + "): its lines before say why.").c_str());
  }
}

void ServiceModule::StopQpm() {
  if (!qpm_) return;
  if (qpm_->Stop() != 0) LogError(kLogLevelError, "An error occurred while stopping the QPM.");
  qpm_->Release();
  qpm_ = nullptr;
}

// A watcher that cannot start ends the main loop at once.
void ServiceModule::StartWatcher() {
  const DWORD interval = ReadServiceDword("RepositoryGCInterval", 0);
  const std::int64_t timeout = interval != 0 ? static_cast<std::int64_t>(interval) : kInfinite;
  if (!watcher_.Start([this, timeout] {
        RunWatcher({shutdown_, reset_.get(), channels_.get()}, timeout, *this, components_.logger);
      })) {
    LogError(kLogLevelError, "Failed to create watcher thread. Aborting.");
    quit_.Set();
  }
}

// The shutdown event ends a watcher that still waits. Every undo after this
// one frees something the watcher uses, so its end is waited for however
// long it takes.
void ServiceModule::StopWatcher() {
  if (!watcher_.Running()) return;  // it never started
  SetShutdownEvent();
  watcher_.Join();
}

void ServiceModule::WaitForQuit() {
  ReadableFd signals(signals_);
  while (WaitAny({&quit_, signals_ >= 0 ? &signals : nullptr}, kInfinite) == 1) {
    signalfd_siginfo info;
    while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    RequestStop();
  }
}

// --- the watcher's branches ----------------------------------------------

void ServiceModule::FreeUnusedModules() { Repository::FreeLibraries(); }

void ServiceModule::ResetScriptFolders() {
  folders_.Reset();
  if (reset_) reset_->Reset();
}

void ServiceModule::UpdateChannels() {
  if (qpm_) qpm_->Update();
  if (channels_) channels_->Reset();
}

void ServiceModule::ShutDown() {
  ReportStopping();
  classes_.Revoke();
  // No folder queues a script once the engine begins to go.
  folders_.StopAll();
  if (scheduler_) {
    components_.host.SetScheduler(nullptr);
    scheduler_.reset();
  }
  Repository::UnregisterFactory(CLSID_ScriptRunner, kServiceOwner);
  components_.host.ReleaseEngine();
  // The engine's shut-down has ended every blocking run.
  classes_.Stop();
  FreeUnusedLibraries();
  quit_.Set();
}

}  // namespace tovra
