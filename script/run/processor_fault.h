// Processor faults of a script thread as records that the interpreter throws
// and catches like any other exception. Linux cannot turn a real fault into a
// C++ exception safely, so the interpreter tests for the faults it can cause
// (a zero divisor, an exhausted stack) before they happen and raises these.
#pragma once

#include <cstdint>
#include <string>

namespace tovra {

inline constexpr std::uint32_t kFaultAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kFaultDivisionByZero = 0xC0000094;
inline constexpr std::uint32_t kFaultStackOverflow = 0xC00000FD;

struct SE_Exception {
  std::uint32_t code = 0;
  std::uintptr_t instruction = 0;
  std::uintptr_t data = 0;  // access violations only
  int access = 0;           // 0 read, 1 write, other: accessed
};

// "Division By Zero" and the other names; empty for an unknown code.
std::string FaultName(std::uint32_t code);
// "<name> at instruction 0x...." or the access-violation sentence; at most
// 1023 characters.
std::string FaultText(const SE_Exception& fault);

[[noreturn]] void RaiseFault(std::uint32_t code, const void* where);

}  // namespace tovra
