// Keeps script recursion from overflowing the thread's stack: every
// evaluation, statement and call asks for room first and gets a "Stack
// Overflow" fault record instead of a crashed process.
#pragma once

#include <cstdint>

namespace tovra {

// Raises the stack-overflow fault when less than a safety margin is left
// below the caller's frame: room for unwinding and for the error handling
// that reports the fault.
void CheckStackRoom();

// The lowest address that script code on this thread may reach (0 when the
// thread's bounds cannot be read), for a caller that keeps it: the check
// below then costs no lookup of thread-local data.
std::uintptr_t StackFloor();
[[noreturn]] void RaiseStackOverflow(const void* where);
inline void CheckStackRoom(std::uintptr_t floor) {
  if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < floor)
    RaiseStackOverflow(__builtin_return_address(0));
}

}  // namespace tovra
