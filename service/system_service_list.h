// The system services: components named under HKEY_LOCAL_MACHINE
// "Software\Vequor\Tovra\SystemServices", one subkey each with its class id
// ("CID", REG_SZ) and start order ("order", REG_DWORD, missing: last),
// created with IServiceControl and started at start-up, stopped and
// released at shut-down.
//
// - A subkey whose CID is missing or is not a whole class id text is dropped
//   without a log line.
// - Ascending order, unsigned; of equal orders the later-enumerated subkey
//   comes first. Stopped in the same order as started.
// - A service that cannot be created is logged and left out; one whose Start
//   fails is logged and kept, and is stopped like the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "component/logger.h"
#include "component/service_control.h"

namespace tovra {

inline constexpr const char* kSystemServicesKey = "Software\\Vequor\\Tovra\\SystemServices";

class SystemServiceList {
 public:
  explicit SystemServiceList(ILogger& logger) : logger_(logger) {}
  ~SystemServiceList() { StopAll(); }
  SystemServiceList(const SystemServiceList&) = delete;
  SystemServiceList& operator=(const SystemServiceList&) = delete;

  void StartAll();
  void StopAll();

 private:
  struct SystemService {
    std::string name;
    zqID clsid;
    std::uint32_t order;
    IServiceControl* control = nullptr;
  };

  ILogger& logger_;
  std::vector<SystemService> services_;
};

}  // namespace tovra
