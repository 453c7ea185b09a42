// The text of the calling thread's last system error.
#pragma once

#include <string>

namespace tovra {

// The message for the thread's errno; with blanksForLineEnds every carriage
// return and line feed becomes a blank (nothing is trimmed).
std::string LastErrorText(bool blanksForLineEnds);

// The message for a given error number.
std::string ErrorText(int error);

}  // namespace tovra
