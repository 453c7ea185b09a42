// Keeps script recursion from overflowing the thread's stack: every
// evaluation, statement and call asks for room first and gets a "Stack
// Overflow" fault record instead of a crashed process.
#pragma once

#include <cstddef>

namespace tovra {

// The room left below the caller's frame that the guard keeps free for
// unwinding and for the error handling that reports the fault.
std::size_t StackSafetyMargin();

// Raises the stack-overflow fault when less than the margin is left.
void CheckStackRoom();

}  // namespace tovra
