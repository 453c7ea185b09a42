// The machine's service manager as the service program uses it: register
// the program as a service, remove it, start and stop it, switch on its
// automatic start; and what a running service tells the manager.
//
// - SystemdServiceManager: a unit file "<name>.service" with Type=notify and
//   Restart=on-failure in the unit folder, and systemctl run through fork and execv with a fixed
//   argument list (never a shell, never a PATH lookup).
// - FolderServiceManager: the same operations kept as files in a folder of
//   the caller's, with every request written down, for tests.
//
// A service is stopped by SIGTERM (and, run by hand, by SIGINT); readiness
// and the start of stopping go to $NOTIFY_SOCKET as the notify protocol's
// datagrams.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovra {

// What a service runs.
struct ServiceDefinition {
  std::string name;         // also the unit's file name
  std::string description;
  std::string program;      // full path
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Whether the manager runs on this machine; false with what is missing in
  // *why. Nothing is installed or removed through one that does not.
  virtual bool Available(std::string* why) = 0;
  // Registers the service (replacing a registration of the same name);
  // automatic start at boot when autoStart. false on failure.
  virtual bool Install(const ServiceDefinition& definition, bool autoStart) = 0;
  // Asks the service to stop without waiting, then removes it.
  virtual bool Uninstall(const std::string& name) = 0;
  virtual bool IsInstalled(const std::string& name) = 0;
  // Asks the manager to start the service; does not wait for it.
  virtual bool Start(const std::string& name) = 0;
  // Asks the service to stop; does not wait for it.
  virtual bool Stop(const std::string& name) = 0;
  // Whether the service runs (or is starting or stopping).
  virtual bool IsActive(const std::string& name) = 0;
  virtual bool SetAutoStart(const std::string& name) = 0;
  // Whether this process was started by the manager as a service.
  virtual bool StartedAsService() = 0;
};

class SystemdServiceManager final : public ServiceManager {
 public:
  // The unit folder, the systemctl program and the folder whose presence
  // says that systemd runs (as sd_booted tells) are fixed for the machine;
  // tests give their own.
  explicit SystemdServiceManager(std::string unitFolder = "/etc/systemd/system",
                                 std::string systemctl = "/usr/bin/systemctl",
                                 std::string bootedMark = "/run/systemd/system");

  bool Available(std::string* why) override;
  bool Install(const ServiceDefinition& definition, bool autoStart) override;
  bool Uninstall(const std::string& name) override;
  bool IsInstalled(const std::string& name) override;
  bool Start(const std::string& name) override;
  bool Stop(const std::string& name) override;
  bool IsActive(const std::string& name) override;
  bool SetAutoStart(const std::string& name) override;
  bool StartedAsService() override;

  std::string UnitPath(const std::string& name) const;

 private:
  // systemctl with these arguments: true when it exits with 0.
  bool Systemctl(const std::vector<std::string>& args) const;

  std::string unit_folder_;
  std::string systemctl_;
  std::string booted_mark_;
};

// The unit file text of a service. Values that a unit line cannot carry
// (line ends) make it empty.
std::string SystemdUnitText(const ServiceDefinition& definition);

class FolderServiceManager final : public ServiceManager {
 public:
  // Keeps "<name>.service" (the definition and the start type) and "<name>.active"
  // (present while it runs) in folder, and appends each request to
  // "requests.log" as one line: "install NAME auto|demand", "uninstall
  // NAME", "start NAME", "stop NAME", "autostart NAME".
  explicit FolderServiceManager(std::string folder);

  bool Available(std::string*) override { return true; }
  bool Install(const ServiceDefinition& definition, bool autoStart) override;
  bool Uninstall(const std::string& name) override;
  bool IsInstalled(const std::string& name) override;
  bool Start(const std::string& name) override;
  bool Stop(const std::string& name) override;
  bool IsActive(const std::string& name) override;
  bool SetAutoStart(const std::string& name) override;
  // A process of the tests is never started by a service manager.
  bool StartedAsService() override { return false; }

 private:
  void Note(const std::string& line);
  std::string Path(const std::string& name, const char* ending) const;

  std::string folder_;
};

// Sends one state ("READY=1", "STOPPING=1") to $NOTIFY_SOCKET when it is set
// (an address starting with '@' is abstract); false when there is none or it
// cannot be reached.
bool NotifyServiceManager(const char* state);

// Starts program (a full path, run without arguments) as a process of its
// own: forked twice so that it is nobody's child, in a new session, with
// standard input, output and error on /dev/null. false when it could not be
// forked.
bool StartDetached(const std::string& program);

}  // namespace tovra
