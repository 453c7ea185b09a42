// The shared representation behind DataValue handles that do not hold their
// value themselves (see data_value.h). Its layout is part of the value layout
// numbered by ZQScriptDataVersion: libraries with their own copy of the value
// code build and free these on one heap, so the fields and their order must
// not change.
#pragma once

#include <atomic>
#include <cstdint>

#include "values/basic_type.h"

struct DataValueRep {
  // 1 when created; changed only atomically, since handles sharing one
  // representation may live on different threads.
  std::atomic<std::int32_t> refCount;
  basic_type type;  // bt_string, bt_int, bt_array or bt_map
  // std::string for bt_string (in the representation's own block, right
  // after it), ValueArray for bt_array, ValueMap for bt_map; for bt_int (an
  // int too wide for the handle) the int's own bits.
  void* payload;
};

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
