#include "service/service_module.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

#include "component/repository.h"
#include "platform/db.h"
#include "platform/home.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "remote/script_client.h"
#include "service/com_registration.h"
#include "service/command_words.h"
#include "service/service_key.h"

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

}  // namespace

ServiceModule::ServiceModule(ServiceManager& manager, ServiceComponents& components)
    : manager_(manager), components_(components), services_(components.logger),
      folders_(components.logger, &components.runner), classes_(components.host.Engine(), components.logger) {}

ServiceModule::~ServiceModule() {
  if (watcher_.joinable()) watcher_.detach();
  if (signals_ >= 0) close(signals_);
}

int ServiceModule::Main(std::string_view line) {
  switch (ScanCommandWords(line)) {
    case CommandWord::UnregServer: return UnregisterServer();
    case CommandWord::RegServer: return RegisterServer(false, FindCommandWord(line, "autostart"));
    case CommandWord::Service: return RegisterServer(true, FindCommandWord(line, "autostart"));
    case CommandWord::Stop: return StopCommand();
    case CommandWord::Start: return StartCommand();
    case CommandWord::AutoStart: return SetAutoStart();
    case CommandWord::None: break;
  }
  ApplyConnectionPooling();
  run_as_service_ = RegisteredAsService();
  Start();
  return 0;
}

void ServiceModule::MessageBox(const char* text) { std::fprintf(stderr, "%s: %s\n", kServiceName, text); }

void ServiceModule::LogError(int level, const char* text) {
  components_.logger.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, level, text);
}

// --- registration and service control -----------------------------------

int ServiceModule::RegisterServer(bool asService, bool autoStart) {
  StopCommand();
  Uninstall();
  if (const long r = RegisterAppId(); r != ERROR_SUCCESS) return static_cast<int>(r);
  RegKey appId;
  if (const LONG r = appId.Open(HKEY_CLASSES_ROOT, kAppIdKey); r != ERROR_SUCCESS) return r;
  appId.DeleteValue("LocalService");
  if (asService) {
    appId.SetString("LocalService", kServiceName);
    appId.SetString("ServiceParameters", "-Service");
    Install(autoStart);
  }
  // A plain process starts at boot only where the machine has a list of
  // such programs; the station's is the service manager, so "RegServer"
  // with "autostart" registers no more than without it.
  return static_cast<int>(RegisterScriptClasses(OwnProgramPath()));
}

int ServiceModule::UnregisterServer() {
  UnregisterAppId();
  StopCommand();
  Uninstall();
  UnregisterScriptClasses();
  return 0;
}

bool ServiceModule::IsInstalled() { return manager_.IsInstalled(kServiceName); }

bool ServiceModule::Install(bool autoStart) {
  if (IsInstalled()) return true;
  ServiceDefinition definition;
  definition.name = kServiceName;
  definition.description = "Tovra receiving station";
  definition.program = OwnProgramPath();
  // The service keeps the station it was installed for.
  definition.environment.emplace_back("TOVRA_HOME", HomeDir());
  if (const char* run = std::getenv("TOVRA_RUN"); run && *run) definition.environment.emplace_back("TOVRA_RUN", run);
  if (!manager_.Install(definition, autoStart)) {
    MessageBox("Couldn't create service");
    return false;
  }
  return true;
}

bool ServiceModule::Uninstall() {
  if (!IsInstalled()) return true;
  if (!manager_.Uninstall(kServiceName)) {
    MessageBox("Service could not be deleted");
    return false;
  }
  return true;
}

int ServiceModule::StopCommand() {
  if (IsInstalled() && manager_.Stop(kServiceName)) {
    for (int i = 0; i < kStopWaitSeconds && manager_.IsActive(kServiceName); ++i) SleepOneSecond();
  }
  // A plain process holds the named shutdown event until it ends.
  for (int i = 0; i < kStopWaitSeconds && SetNamedEvent(kShutdownEventName); ++i) SleepOneSecond();
  return 1;
}

int ServiceModule::StartCommand() {
  if (NamedMutexExists(kInstanceMutexName)) return 0;
  if (RegisteredAsService()) {
    manager_.Start(kServiceName);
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

bool ServiceModule::AcquireInstanceMutex() {
  instance_mutex_ = NamedMutex::CreateOwned(kInstanceMutexName);
  return instance_mutex_ != nullptr;
}

void ServiceModule::ReleaseInstanceMutex() { instance_mutex_.reset(); }

void ServiceModule::WriteLoadFailMsg(const char* text) {
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, kServiceKey) == ERROR_SUCCESS) key.SetString("LoadFailMsg", text ? text : "");
}

void ServiceModule::Start() {
  if (!AcquireInstanceMutex()) return;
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
  // The stop signals are taken from a descriptor, so every thread made
  // from here on leaves them to the main loop.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signals_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);

  ILogger& log = components_.logger;
  if (run_as_service_) {
    shutdown_local_ = std::make_unique<Event>(true);
    shutdown_ = shutdown_local_.get();
  } else {
    shutdown_named_ = NamedEvent::Create(kShutdownEventName, true);
    shutdown_ = shutdown_named_.get();
  }
  if (!shutdown_) {
    LogError(1, "Failed to create internal events.  Aborting.");
    WriteLoadFailMsg("Failed to create internal events.");
    ReleaseInstanceMutex();
    return;
  }
  reset_ = NamedEvent::Create(kResetEventName, true);
  if (!reset_) LogError(10, "Failed to create ScriptFolder reset event.");
  channels_ = NamedEvent::Create(kChannelsEventName, true);
  if (!channels_) LogError(10, "Failed to create Permanent Channels reset event.");
  if (components_.statistics.Initialize() != 0) LogError(10, "Failed to initialize the Statistics Manager.");

  components_.system_info.Load();
  ServeComponents(&components_);
  Repository::Initialize();
  RegisterDirect(CLSID_Logger);
  RegisterDirect(CLSID_SystemInfo);
  RegisterDirect(CLSID_StatisticsManager);

  components_.host.CreateEngine();
  components_.host.RunInitializationScripts();
  RegisterDirect(CLSID_ScriptRunner);

  services_.StartAll();
  components_.dispatcher.Start();
  RegisterDirect(CLSID_ControlMessageDispatcher);

  void* qpm = nullptr;
  if (Repository::CreateInstance(CLSID_QPM, nullptr, IServiceControl::IID, &qpm) != REP_OK || !qpm) {
    LogError(10, "Failed to create QPM.");
  } else {
    qpm_ = static_cast<IServiceControl*>(qpm);
    if (qpm_->Start() != 0) LogError(10, "Failed to start QPM.");
  }

  // The scheduler serves ScheduleScript once it exists, whether or not its
  // thread could start.
  scheduler_ = std::make_unique<ScriptScheduler>(components_.host.Engine(), components_.logger);
  scheduler_->StartThread();
  components_.host.SetScheduler(scheduler_.get());
  folders_.StartAll();

  const DWORD interval = ReadServiceDword("RepositoryGCInterval", 0);
  const std::int64_t timeout = interval != 0 ? static_cast<std::int64_t>(interval) : kInfinite;
  bool watching = false;
  try {
    watcher_ = std::thread([this, timeout] {
      RunWatcher({shutdown_, reset_.get(), channels_.get()}, timeout, *this, components_.logger);
      watcher_done_.Set();
    });
    watching = true;
  } catch (const std::system_error&) {
    LogError(10, "Failed to create watcher thread. Aborting.");
    quit_.Set();
  }

  classes_.Start(ScriptSocketPath());

  WriteLoadFailMsg("");
  log.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_SERVICE_STARTED, 10, nullptr);
  NotifyServiceManager("READY=1");
  components_.host.RunStartupFolder();

  ReadableFd signals(signals_);
  while (WaitAny({&quit_, signals_ >= 0 ? &signals : nullptr}, kInfinite) == 1) {
    signalfd_siginfo info;
    while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    RequestStop();
  }

  // Shut-down.
  if (watching) {
    SetShutdownEvent();
    Waitable* done = &watcher_done_;
    if (WaitAny({done}, 5000) == 0)
      watcher_.join();
    else
      watcher_.detach();
  }
  // The watcher's shut-down takes the classes off the socket; without it
  // they go now, and their connections when the module goes.
  if (!watching) classes_.Revoke();
  if (qpm_) {
    if (qpm_->Stop() != 0) LogError(10, "An error occurred while stopping the QPM.");
    qpm_->Release();
    qpm_ = nullptr;
  }
  for (int i = 0; i < 3; ++i) Repository::FreeLibraries();
  // Handler components go before their modules can be unloaded.
  Repository::UnregisterFactory(CLSID_ControlMessageDispatcher, kServiceOwner);
  components_.dispatcher.Stop();
  services_.StopAll();
  Repository::UnregisterFactory(CLSID_StatisticsManager, kServiceOwner);
  Repository::UnregisterFactory(CLSID_SystemInfo, kServiceOwner);
  Repository::UnregisterFactory(CLSID_Logger, kServiceOwner);
  for (int i = 0; i < 3; ++i) Repository::FreeLibraries();
  Repository::Uninitialize();
  ServeComponents(nullptr);
  shutdown_ = nullptr;
  shutdown_local_.reset();
  shutdown_named_.reset();
  reset_.reset();
  channels_.reset();
  log.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_SERVICE_STOPPED, 10, nullptr);
  ReleaseInstanceMutex();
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
  for (int i = 0; i < 3; ++i) Repository::FreeLibraries();
  quit_.Set();
}

}  // namespace tovra
