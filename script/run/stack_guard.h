// Keeps script recursion from overflowing the thread's stack: every
// evaluation, statement and call asks for room first and gets a "Stack
// Overflow" fault record instead of a crashed process.
#pragma once

namespace tovra {

// Raises the stack-overflow fault when less than a safety margin is left
// below the caller's frame: room for unwinding and for the error handling
// that reports the fault.
void CheckStackRoom();

}  // namespace tovra
