// The receive-log functions over the ReceptionLog component, and
// GetAnnouncementText over AnnouncementStore. Each call creates its
// component, makes one call and releases it.
#include <string>

#include "component/announcement_store.h"
#include "component/reception_log.h"
#include "component/zqid.h"
#include "script/builtins/builtin_args.h"
#include "service/created_component.h"
#include "service/host_function.h"
#include "service/script_host.h"

namespace tovra {
namespace {

DataValue* DeleteFileEntry(ScriptHost&, DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !builtin::TextArg(args, argc, 0, path)) return nullptr;
  // A component that could not be created tests false. The script function is void, so the script
  // sees no difference.
  CreatedComponent<IReceptionLog> log(CLSID_ReceptionLog);
  if (log) log->DeleteFileEntry(path.c_str());
  return nullptr;
}

DataValue* DeleteTransmissionEntry(ScriptHost&, DataValue** args, int argc) {
  if (argc != 1 || !builtin::IsType(args, argc, 0, bt_int)) return nullptr;
  CreatedComponent<IReceptionLog> log(CLSID_ReceptionLog);
  if (!log) return nullptr;
  // The component takes ids as an array, so the single id is wrapped in one: 7 is passed as an
  // array holding just 7.
  DataType array;
  array.SetType(bt_array);
  DataValue ids(array);
  ids.Add(*args[0]);
  log->DeleteTransmissionEntries(&ids);
  return nullptr;
}

DataValue* DeleteTransmissionEntries(ScriptHost&, DataValue** args, int argc) {
  if (argc != 1 || !builtin::IsType(args, argc, 0, bt_array)) return builtin::NewInt(0);
  CreatedComponent<IReceptionLog> log(CLSID_ReceptionLog);
  // The component's answer is reduced to 1 or 0. A wrong argument, a component that was not
  // created and an answer of 0 all look the same to the script.
  return builtin::NewInt(log && log->DeleteTransmissionEntries(args[0]) != 0 ? 1 : 0);
}

DataValue* QueryTransmissions(ScriptHost&, DataValue** args, int argc) {
  // The array is made before the checks, so that the script gets an array on every path. The
  // component fills it in place.
  DataValue* result = builtin::NewEmpty(bt_array);
  if (argc != 1 || !builtin::IsType(args, argc, 0, bt_map)) return result;
  CreatedComponent<IReceptionLog> log(CLSID_ReceptionLog);
  if (log) log->QueryTransmissions(args[0], result);
  return result;
}

DataValue* GetTransmissionInfo(ScriptHost&, DataValue** args, int argc) {
  DataValue* result = builtin::NewEmpty(bt_map);
  std::int64_t id = 0;
  if (argc != 1 || !builtin::IntArg(args, argc, 0, id)) return result;
  CreatedComponent<IReceptionLog> log(CLSID_ReceptionLog);
  // An answer of 0 empties the map, so that entries written before the component gave up do not
  // reach the script.
  if (log && log->GetTransmissionInfo(id, result) == 0) result->RemoveAll();
  return result;
}

DataValue* GetAnnouncementText(ScriptHost&, DataValue** args, int argc) {
  std::string guid_text;
  zqID guid;
  // A wrong count, a value that is not text and a text that is no id all end here, before a
  // component is created.
  if (argc != 1 || !builtin::TextArg(args, argc, 0, guid_text) || !zqIDFromText(guid_text.c_str(), &guid))
    return builtin::NewText("");
  CreatedComponent<IAnnouncementStore> store(CLSID_AnnouncementStore);
  if (!store) return builtin::NewText("");
  char* text = nullptr;
  int length = 0;
  // Here 0 is the good answer, the reverse of GetTransmissionInfo. A null text counts as a failure
  // even when the answer is 0.
  if (store->GetAnnouncementText(guid, &text, &length) != 0 || !text) return builtin::NewText("");
  // Up to the terminating zero, whatever the length says.
  DataValue* result = builtin::NewText(text);
  // The text goes back to the store that made it, and only after NewText has read it.
  store->FreeText(text);
  return result;
}

// The signatures state the parameter types, yet each function checks the count and the types
// itself before it uses args.
constexpr HostFunctionEntry kReceiveFunctions[] = {
    {"void DeleteFileEntry( string FilePath )", &DeleteFileEntry},
    {"void DeleteTransmissionEntry( int TransID )", &DeleteTransmissionEntry},
    {"int DeleteTransmissionEntries( array TransIDs )", &DeleteTransmissionEntries},
    {"array QueryTransmissions( map Params )", &QueryTransmissions},
    {"map GetTransmissionInfo( int TransID )", &GetTransmissionInfo},
    {"string GetAnnouncementText( string AnnouncementGuid )", &GetAnnouncementText},
};

}  // namespace

std::span<const HostFunctionEntry> ReceiveFunctions() { return kReceiveFunctions; }

}  // namespace tovra
