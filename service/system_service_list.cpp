/*
 * Reads the system services from the registry into a list sorted by order, then creates and starts
 * them from the front. A service that cannot be created or started is logged and the rest go on.
 * StopAll walks the list in the same direction, stops and releases what was created, and empties
 * it.
 */
#include "service/system_service_list.h"

#include <algorithm>

#include "component/repository.h"
#include "platform/registry.h"

namespace tovra {
namespace {

// Subkey names longer than this are not the station's.
constexpr std::size_t kMaxServiceName = 259;

}  // namespace

void SystemServiceList::StartAll() {
  RegKey list;
  if (list.Open(HKEY_LOCAL_MACHINE, kSystemServicesKey) == ERROR_SUCCESS) {
    std::string name;
    for (DWORD index = 0; list.EnumKey(index, name) == ERROR_SUCCESS; ++index) {
      if (name.size() > kMaxServiceName) continue;
      RegKey entry;
      if (entry.Open(list, name) != ERROR_SUCCESS) continue;
      // Without a readable "order" the service gets the greatest value and goes behind those with
      // a smaller one.
      DWORD order = 0xFFFFFFFF;
      if (entry.QueryDword("order", order) != ERROR_SUCCESS) order = 0xFFFFFFFF;
      std::string text;
      SystemService service{name, {}, order};
      if (entry.QueryString("CID", text) != ERROR_SUCCESS || !zqIDFromText(text.c_str(), &service.clsid)) continue;
      // Before the first record of the same or a greater order.
      const auto at = std::find_if(services_.begin(), services_.end(),
                                   [&](const SystemService& s) { return s.order >= order; });
      // Equal orders end up in reverse of their enumeration: A with 20, B with 10 and C with 20
      // give B, C, A.
      services_.insert(at, std::move(service));
    }
  }
  for (SystemService& service : services_) {
    void* out = nullptr;
    if (Repository::CreateInstance(service.clsid, nullptr, IServiceControl::IID, &out) != REP_OK || !out) {
      logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, ("Failed to create System Service: " + service.name).c_str());
      continue;
    }
    service.control = static_cast<IServiceControl*>(out);
    // A service whose Start fails keeps its control, so StopAll still stops and releases it.
    if (service.control->Start() != 0)
      logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, ("Failed to start System Service: " + service.name).c_str());
    else
      logger_.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 100,
                  ("Started System Service: " + service.name).c_str());
  }
}

void SystemServiceList::StopAll() {
  for (SystemService& service : services_) {
    // Null when the component could not be created.
    if (!service.control) continue;
    service.control->Stop();
    service.control->Release();
  }
  services_.clear();
}

}  // namespace tovra
