#include "script/stack_guard.h"

#include <pthread.h>

#include <cstdint>

#include "script/processor_fault.h"

namespace tovra {

namespace {

// Sanitizer builds use several times the stack per frame, and the report of
// the fault (texts, unwinding) must still fit below the limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMargin = 1024 * 1024;
#else
constexpr std::size_t kMargin = 256 * 1024;
#endif

// The lowest address that script code may reach on this thread; 0 until the
// thread's bounds have been read (and when they cannot be).
struct ThreadLimit {
  bool known = false;
  std::uintptr_t lowest = 0;
};
thread_local ThreadLimit limit;

std::uintptr_t LowestUsable() {
  if (limit.known) return limit.lowest;
  limit.known = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &base, &size) == 0) {
    // A small thread stack keeps half of itself free rather than all of it.
    const std::size_t margin = kMargin < size / 2 ? kMargin : size / 2;
    limit.lowest = reinterpret_cast<std::uintptr_t>(base) + margin;
  }
  pthread_attr_destroy(&attr);
  return limit.lowest;
}

}  // namespace

std::size_t StackSafetyMargin() { return kMargin; }

void CheckStackRoom() {
  // The frame address, not a local's: sanitizers may move locals off the stack.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < LowestUsable()) RaiseFault(kFaultStackOverflow, __builtin_return_address(0));
}

}  // namespace tovra
