#include "script/run/stack_guard.h"

#include <pthread.h>

#include <cstdint>

#include "script/run/processor_fault.h"

namespace tovra {

namespace {

// Sanitizer builds use several times the stack per frame, and the report of
// the fault (texts, unwinding) must still fit below the limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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

// `here` is a frame of the thread's first check, near the top of its stack.
std::uintptr_t LowestUsable(std::uintptr_t here) {
  if (limit.known) return limit.lowest;
  limit.known = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &base, &size) == 0 && here > reinterpret_cast<std::uintptr_t>(base)) {
    // The thread's own data (its TLS) sits at the top of the block, so the room
    // is what lies below the first frame. A small stack keeps half of that
    // free rather than all of it.
    const std::size_t room = here - reinterpret_cast<std::uintptr_t>(base);
    const std::size_t margin = kMargin < room / 2 ? kMargin : room / 2;
    limit.lowest = reinterpret_cast<std::uintptr_t>(base) + margin;
  }
  pthread_attr_destroy(&attr);
  return limit.lowest;
}

}  // namespace

std::uintptr_t StackFloor() { return LowestUsable(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))); }

void RaiseStackOverflow(const void* where) { RaiseFault(kFaultStackOverflow, where); }

void CheckStackRoom() {
  // The frame address, not a local's: sanitizers may move locals off the stack.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < LowestUsable(here)) RaiseFault(kFaultStackOverflow, __builtin_return_address(0));
}

}  // namespace tovra
