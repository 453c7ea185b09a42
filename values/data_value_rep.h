// The shared representation behind DataValue handles. Its layout is the value
// layout numbered by ZQScriptDataVersion: libraries with their own copy of the
// value code build and free these on one heap, so the fields and their order
// must not change.
#pragma once

#include <atomic>
#include <cstdint>

#include "values/basic_type.h"

struct DataValueRep {
  // 1 when created; changed only atomically, since handles sharing one
  // representation may live on different threads.
  std::atomic<std::int32_t> refCount;
  basic_type type;  // never bt_dynamic
  // std::string for bt_string, std::int64_t for bt_int, ValueArray for
  // bt_array, ValueMap for bt_map; null for bt_void.
  void* payload;
};

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
