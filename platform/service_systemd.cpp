#include "platform/service.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

namespace tovra {
namespace {

// One word of a unit line in double quotes: systemd's escapes for the quote
// and the backslash, "%%" for a specifier sign, "$$" for a variable sign.
// ok goes false for a control character, which no unit line can carry.
std::string Quoted(const std::string& text, bool& ok) {
  std::string out = "\"";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ok = false;
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string SystemdUnitText(const ServiceDefinition& definition) {
  bool ok = !definition.program.empty() && definition.program[0] == '/';
  std::string exec = Quoted(definition.program, ok);
  for (const std::string& argument : definition.arguments) {
    exec += ' ';
    exec += Quoted(argument, ok);
  }
  std::string environment;
  for (const auto& [name, value] : definition.environment) {
    if (name.empty() || name.find_first_of("= ") != std::string::npos) ok = false;
    environment += "Environment=" + Quoted(name + "=" + value, ok) + "\n";
  }
  // The description is free text on a line of its own.
  std::string description;
  for (const char c : definition.description) {
    if (static_cast<unsigned char>(c) < 0x20) ok = false;
    if (c == '%') description += '%';
    description += c;
  }
  if (!ok) return {};
  return "[Unit]\n"
         "Description=" + description + "\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "NotifyAccess=main\n"
         "ExecStart=" + exec + "\n" + environment +
         "KillSignal=SIGTERM\n"
         // A crash or a failed start is retried; a clean stop (exit 0, also on
         // SIGTERM or SIGHUP) is not.
         "Restart=on-failure\n"
         "RestartSec=5\n"
         "TimeoutStopSec=90\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

SystemdServiceManager::SystemdServiceManager(std::string unitFolder, std::string systemctl, std::string bootedMark)
    : unit_folder_(std::move(unitFolder)), systemctl_(std::move(systemctl)), booted_mark_(std::move(bootedMark)) {}

bool SystemdServiceManager::Available(std::string* why) {
  struct stat st;
  if (lstat(booted_mark_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (why) *why = "systemd does not run on this machine (" + booted_mark_ + " is missing)";
  return false;
}

std::string SystemdServiceManager::UnitPath(const std::string& name) const {
  return unit_folder_ + "/" + name + ".service";
}

bool SystemdServiceManager::Systemctl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{systemctl_};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnOptions options;
  options.search_path = false;
  options.new_process_group = false;
  options.detach_stdio = false;  // systemctl's complaints belong in the caller's output
  const std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(argv, options);
  return child && child->Wait() && child->ExitCode() == 0;
}

bool SystemdServiceManager::Install(const ServiceDefinition& definition, bool autoStart) {
  const std::string text = SystemdUnitText(definition);
  if (text.empty()) return false;
  // Written beside its place and renamed, so systemd never reads half a unit.
  const std::string path = UnitPath(definition.name);
  const std::string part = path + ".part";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !written || rename(part.c_str(), path.c_str()) != 0) {
    unlink(part.c_str());
    return false;
  }
  if (!Systemctl({"daemon-reload"})) return false;
  return !autoStart || SetAutoStart(definition.name);
}

bool SystemdServiceManager::Uninstall(const std::string& name) {
  const std::string unit = name + ".service";
  // Without systemd there is nothing to tell: removing the file is all.
  if (!Available(nullptr)) return unlink(UnitPath(name).c_str()) == 0 || errno == ENOENT;
  Systemctl({"stop", "--no-block", unit});
  Systemctl({"disable", "--quiet", unit});
  if (unlink(UnitPath(name).c_str()) != 0 && errno != ENOENT) return false;
  return Systemctl({"daemon-reload"});
}

bool SystemdServiceManager::IsInstalled(const std::string& name) { return PathExists(UnitPath(name)); }

bool SystemdServiceManager::Start(const std::string& name) {
  return Systemctl({"start", "--no-block", name + ".service"});
}

bool SystemdServiceManager::Stop(const std::string& name) {
  return Systemctl({"stop", "--no-block", name + ".service"});
}

bool SystemdServiceManager::IsActive(const std::string& name) {
  return Systemctl({"is-active", "--quiet", name + ".service"});
}

bool SystemdServiceManager::SetAutoStart(const std::string& name) {
  return Systemctl({"enable", "--quiet", name + ".service"});
}

bool SystemdServiceManager::StartedAsService() {
  // systemd gives every process it starts for a unit an invocation id; a
  // system service's parent is the manager itself.
  const char* id = std::getenv("INVOCATION_ID");
  return id && *id && getppid() == 1;
}

}  // namespace tovra
