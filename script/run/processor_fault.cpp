/*
 * Names a fault code, words a fault record as a sentence and throws such a record as a C++
 * exception. FaultText takes the name from FaultName, except for access violations that it can
 * describe by memory address.
 */
#include "script/run/processor_fault.h"

#include <cstdio>

namespace tovra {

std::string FaultName(std::uint32_t code) {
  switch (code) {
    case 0x80000002: return "Data Misalignment";
    case 0x80000003: return "Breakpoint";
    case 0x80000004: return "Trace Trap";
    case 0xC0000005: return "Access Violation";
    case 0xC0000006: return "Page Fault";
    case 0xC0000025: return "Noncontinuable Exception";
    case 0xC000008C: return "Array Bounds Exceeded";
    case 0xC0000094: return "Division By Zero";
    case 0xC0000095: return "Integer Overflow";
    case 0xC0000096: return "Privileged Instruction";
    case 0xC00000FD: return "Stack Overflow";
    default:
      // 0xC000008C and 0xC0000094 have cases of their own, so this range holds just the codes
      // between them.
      if (code >= 0xC000008D && code <= 0xC0000093) return "Floating Point Exception";
      return "";
  }
}

std::string FaultText(const SE_Exception& fault) {
  char text[1024];
  // A read of 0xFFFFFFFF gets the short sentence below; a write there (access 1) still names the
  // address and ends in "written".
  if (fault.code == kFaultAccessViolation && (fault.access != 0 || fault.data != 0xFFFFFFFF)) {
    const char* how = fault.access == 0 ? "read" : fault.access == 1 ? "written" : "accessed";
    std::snprintf(text, sizeof text, "Access Violation at instruction 0x%lx. The memory at 0x%lx could not be %s.",
                  static_cast<unsigned long>(fault.instruction), static_cast<unsigned long>(fault.data), how);
  } else {
    // An unknown code has an empty name, so its text begins with " at instruction".
    std::snprintf(text, sizeof text, "%s at instruction 0x%lx.", FaultName(fault.code).c_str(),
                  static_cast<unsigned long>(fault.instruction));
  }
  return text;
}

void RaiseFault(std::uint32_t code, const void* where) {
  SE_Exception fault;
  fault.code = code;
  fault.instruction = reinterpret_cast<std::uintptr_t>(where);
  throw fault;
}

}  // namespace tovra
