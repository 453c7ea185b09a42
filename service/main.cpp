// TovraSrv: the station's service program (service_module.h).
#include "platform/service.h"
#include "service/command_words.h"
#include "service/service_components.h"
#include "service/service_module.h"

int main(int argc, char** argv) {
  // The components outlive every thread that may still reach them.
  static tovra::ServiceComponents components;
  tovra::SystemdServiceManager manager;
  tovra::ServiceModule module(manager, components);
  return module.Main(tovra::ArgumentLine(argc, argv));
}
