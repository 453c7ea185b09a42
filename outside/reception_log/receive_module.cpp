// The module of the receive-log components: ReceptionLog and
// AnnouncementStore, both over the "TovraReceive" database.
#include "outside/reception_log/announcement_store.h"
#include "outside/reception_log/reception_log.h"
#include "plugin/module.h"

namespace {

using namespace tovra;

int CreateReceptionLog(const zqID& iid, void** out) {
  ReceptionLog* object = new (std::nothrow) ReceptionLog();
  if (!object) return REP_E_CREATEFAILED;
  // The reference QueryInterface adds is the caller's; a refused interface
  // leaves none, so the object goes again.
  object->AddRef();
  const int r = object->QueryInterface(iid, out);
  object->Release();
  return r;
}

const ModuleClass kClasses[] = {
    {CLSID_ReceptionLog, &CreateReceptionLog},
    {CLSID_AnnouncementStore, &CreateModuleObject<AnnouncementStore>},
};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, {}};
