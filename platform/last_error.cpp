#include "platform/last_error.h"

#include <cerrno>
#include <cstring>

namespace tovra {

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU form answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "";
}

std::string LastErrorText(bool blanksForLineEnds) {
  std::string text = ErrorText(errno);
  if (blanksForLineEnds)
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace tovra
