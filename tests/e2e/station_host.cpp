// tovra-test-station: stands in for the service program in the end-to-end
// tests until the service is built. It does for the protocol manager what
// the service does: hosts the repository with the service's Logger, creates
// QPM by its class id with IServiceControl, calls Start once, Update each
// time "ZQ_EVENT_UpdatePermanentChannels" is set (then resets the event),
// and at shut-down (SIGTERM, SIGINT or "ZQ_EVENT_ShutdownService") Stop and
// Release, then frees the modules. It tells its readiness as the service
// does, with READY=1 to $NOTIFY_SOCKET, once QPM has started.
#include "component/logger.h"
#include "component/repository.h"
#include "component/service_control.h"
#include "platform/named_event.h"
#include "platform/wait.h"
#include "service/logger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace tovra;

int MakeLogger(ISupport* outer, const zqID&, const zqID& iid, void** out) {
  static Logger logger;
  if (!out) return REP_E_POINTER;
  if (outer && iid != ISupport::IID) return REP_E_NOAGGREGATION;
  return logger.QueryInterface(iid, out);
}

// The notify protocol's datagram; an address starting with '@' is abstract.
void NotifyReady() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return;
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, path, std::strlen(path));
  if (to.sun_path[0] == '@') to.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const char ready[] = "READY=1";
  sendto(fd, ready, sizeof ready - 1, 0, reinterpret_cast<const sockaddr*>(&to),
         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(path)));
  close(fd);
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

  Repository::Initialize();
  Repository::RegisterFactoryDirect(CLSID_Logger, "TovraSrv", &MakeLogger, true, true);
  std::shared_ptr<NamedEvent> shutdown = NamedEvent::Create("ZQ_EVENT_ShutdownService", true);
  std::shared_ptr<NamedEvent> channels = NamedEvent::Create("ZQ_EVENT_UpdatePermanentChannels", true);

  IServiceControl* qpm = nullptr;
  if (Repository::CreateInstance(CLSID_QPM, nullptr, IServiceControl::IID, reinterpret_cast<void**>(&qpm)) != REP_OK) {
    std::fprintf(stderr, "Failed to create QPM.\n");
    qpm = nullptr;
  } else if (qpm->Start() != 0) {
    std::fprintf(stderr, "Failed to start QPM.\n");
  }
  NotifyReady();

  ReadableFd signal(signals);
  for (bool running = true; running;) {
    switch (WaitAny({shutdown.get(), channels.get(), &signal}, kInfinite)) {
      case 1:
        if (qpm) qpm->Update();
        channels->Reset();
        break;
      default:
        running = false;
        break;
    }
  }
  if (qpm) {
    if (qpm->Stop() != 0) std::fprintf(stderr, "An error occurred while stopping the QPM.\n");
    qpm->Release();
  }
  for (int i = 0; i < 3; ++i) Repository::FreeLibraries();
  Repository::UnregisterFactory(CLSID_Logger, "TovraSrv");
  Repository::Uninitialize();
  return 0;
}
