// The texts of exceptions that escape a called function, a guarded statement
// or a whole run. A function reports a failure by throwing a standard
// exception, a fault record (SE_Exception) or a text (const char* or
// std::string); anything else is reported without detail.
#pragma once

#include <exception>
#include <string>

namespace tovra {

// "Unexpected error (...) while running script: <file> (Initialization: <init>)".
std::string RunExceptionText(std::exception_ptr error, const std::string& file, const std::string& init);
// "Unexpected error (...) while running asynchronous subshell".
std::string SubshellExceptionText(std::exception_ptr error);
// "Caught exception during <name> (...)".
std::string CallExceptionText(std::exception_ptr error, const std::string& name);

}  // namespace tovra
