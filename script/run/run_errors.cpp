/*
 * Words a caught exception for the three places that report one: a run, an asynchronous subshell
 * and a called function. Each function passes the exception to Describe, which sorts it by type
 * and extracts its detail, and then picks a sentence by the kind. Runs and subshells show the
 * detail of standard exceptions and faults alone, while calls also show a thrown text.
 */
#include "script/run/run_errors.h"

#include <cstdio>

#include "script/run/processor_fault.h"

namespace tovra {

namespace {

enum class Kind { library, fault, text, other };

struct Described {
  Kind kind = Kind::other;
  std::string detail;  // the message, "<CODE>: <fault text>" or the thrown text
};

Described Describe(std::exception_ptr error) {
  Described d;
  try {
    // Throwing it again lets the catch clauses sort it by type; error must hold an exception,
    // since rethrowing a null pointer is undefined.
    std::rethrow_exception(error);
  } catch (const SE_Exception& fault) {
    // A 32-bit code has at most eight hex digits, so it fits; a zero divisor gives "C0000094:
    // Division By Zero at instruction 0x...".
    char code[16];
    std::snprintf(code, sizeof code, "%X", fault.code);
    d.kind = Kind::fault;
    // Appended in place: GCC 12 wrongly reports -Wrestrict on chains of string
    // temporaries here.
    d.detail = code;
    d.detail += ": ";
    d.detail += FaultText(fault);
  } catch (const std::exception& e) {
    d.kind = Kind::library;
    d.detail = e.what();
  } catch (const char* text) {
    d.kind = Kind::text;
    d.detail = text ? text : "";
  } catch (const std::string& text) {
    d.kind = Kind::text;
    d.detail = text;
  } catch (...) {
  }
  return d;
}

}  // namespace

std::string RunExceptionText(std::exception_ptr error, const std::string& file, const std::string& init) {
  const Described d = Describe(error);
  const std::string tail = " while running script: " + file + " (Initialization: " + init + ")";
  switch (d.kind) {
    case Kind::library:
    case Kind::fault: return "Unexpected error (" + d.detail + ")" + tail;
    // A thrown text ends up here too, and its words are left out.
    default: return "Unexpected error" + tail;
  }
}

std::string SubshellExceptionText(std::exception_ptr error) {
  const Described d = Describe(error);
  switch (d.kind) {
    case Kind::library: return "Unexpected error (" + d.detail + ") while running asynchronous subshell";
    case Kind::fault: return "Unexpected error (" + d.detail + ") while running asynchronous subshell.";
    default: return "Unexpected error while running asynchronous subshell.";
  }
}

std::string CallExceptionText(std::exception_ptr error, const std::string& name) {
  const Described d = Describe(error);
  switch (d.kind) {
    case Kind::library: {
      std::string text = "Caught exception during " + name + " (";
      // Keeps at most the first 1024 characters of the library's message.
      text.append(d.detail, 0, 1024);
      return text + ").";
    }
    case Kind::fault: return "Caught exception during " + name + " (" + d.detail + ")";
    case Kind::text: return "Caught Exception during " + name + " (" + d.detail + ")";
    default: return "Caught exception during " + name;
  }
}

}  // namespace tovra
