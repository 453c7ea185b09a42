/*
 * Hands out the service's own objects by class ID. ServeComponents publishes a set through an
 * atomic pointer, and CreateServiceComponent passes the request to the matching member's
 * QueryInterface, so no object is made per call.
 */
#include "service/service_components.h"

#include <atomic>

namespace tovra {
namespace {

std::atomic<ServiceComponents*> served{nullptr};

}  // namespace

void ServeComponents(ServiceComponents* components) { served = components; }

int CreateServiceComponent(ISupport* outer, const zqID& clsid, const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  if (outer && iid != ISupport::IID) return REP_E_NOAGGREGATION;
  // Loaded once, so the comparisons below use one set even if the pointer is changed meanwhile.
  // The pointer does not own the set.
  ServiceComponents* c = served.load();
  if (c) {
    if (clsid == CLSID_Logger) return c->logger.QueryInterface(iid, out);
    if (clsid == CLSID_SystemInfo) return c->system_info.QueryInterface(iid, out);
    if (clsid == CLSID_StatisticsManager) return c->statistics.QueryInterface(iid, out);
    if (clsid == CLSID_ScriptRunner) return c->runner.QueryInterface(iid, out);
    if (clsid == CLSID_ControlMessageDispatcher) return c->dispatcher.QueryInterface(iid, out);
  }
  *out = nullptr;
  return REP_E_NOCLASS;
}

}  // namespace tovra
