// Building, sharing and freeing representations.
#include "values/data_value_rep.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "values/data_value.h"
#include "values/data_value_rep_ops.h"
#include "values/value_array.h"
#include "values/value_map.h"

static_assert(sizeof(void*) == sizeof(std::int64_t), "an int fits the payload field");

DataValueRep* NewRep(basic_type type, void* payload) {
  return new DataValueRep{{1}, type, payload};
}

DataValueRep* NewIntRep(std::int64_t value) {
  void* bits = nullptr;
  std::memcpy(&bits, &value, sizeof value);
  return NewRep(bt_int, bits);
}

std::int64_t IntOfRep(const DataValueRep* rep) {
  std::int64_t value = 0;
  std::memcpy(&value, &rep->payload, sizeof value);
  return value;
}

DataValueRep* NewEmptyRep(basic_type type) {
  switch (type) {
    case bt_string: return NewRep(bt_string, new std::string);
    case bt_array: return NewRep(bt_array, new ValueArray);
    case bt_map: return NewRep(bt_map, new ValueMap);
    default: return nullptr;
  }
}

DataValueRep* CloneRep(const DataValueRep* rep) {
  switch (rep->type) {
    case bt_string: return NewRep(bt_string, new std::string(*static_cast<std::string*>(rep->payload)));
    case bt_array: return NewRep(bt_array, static_cast<ValueArray*>(rep->payload)->Clone());
    case bt_map: return NewRep(bt_map, static_cast<ValueMap*>(rep->payload)->Clone());
    default: return NewRep(rep->type, rep->payload);  // an int: the bits themselves
  }
}

void AddRef(DataValueRep* rep) { rep->refCount.fetch_add(1, std::memory_order_relaxed); }

void DropRef(DataValueRep* rep) {
  // acq_rel: the holder that frees must see every other holder's last reads.
  if (rep->refCount.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  switch (rep->type) {
    case bt_string: delete static_cast<std::string*>(rep->payload); break;
    case bt_array: delete static_cast<ValueArray*>(rep->payload); break;
    case bt_map: delete static_cast<ValueMap*>(rep->payload); break;
    default: break;
  }
  delete rep;
}

bool IsShared(const DataValueRep* rep) {
  // acquire: pairs with the release in DropRef, so that when another holder
  // has just let go, its reads of the payload come before our writes.
  return rep->refCount.load(std::memory_order_acquire) > 1;
}
