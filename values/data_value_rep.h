// The shared representation behind DataValue handles that do not hold their
// value themselves (see data_value.h). Its layout is part of the value layout
// numbered by ZQScriptDataVersion: libraries with their own copy of the value
// code build and free these on one heap, so the fields and their order must
// not change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "values/basic_type.h"

struct DataValueRep {
  // 1 when created; changed only atomically, since handles sharing one
  // representation may live on different threads.
  std::atomic<std::int32_t> refCount;
  basic_type type;  // bt_string, bt_int, bt_array or bt_map
  // TextPayload for bt_string and ValueArray for bt_array (each in the
  // representation's own block, right after it), ValueMap for bt_map; for
  // bt_int (an int too wide for the handle) the int's own bits.
  void* payload;
};

// A text's length and room; its characters follow it, ended by a zero byte.
// A text is a heap block of its own (malloc'ed, grown by realloc while held
// once), or one of several short texts made together (the pieces of a split)
// that share one block, which goes with the last of them.
struct TextPayload {
  std::size_t size;  // characters, not counting the closing zero
  // A block of its own: the characters that fit before it must grow. A
  // shared block: kSharedBit with the shared block's address.
  std::size_t room;
  static constexpr std::size_t kSharedBit = std::size_t{1} << 63;

  char* Chars() { return reinterpret_cast<char*>(this + 1); }
  const char* Chars() const { return reinterpret_cast<const char*>(this + 1); }
};

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
