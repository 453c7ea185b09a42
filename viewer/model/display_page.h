// The Display page of the Receive Log Configuration sheet apart from its
// widgets: what it shows from the viewer's key, and what OK writes. The
// time filter's box is checked when days or hours is not 0; unchecked, OK
// writes 0 days and 0 hours.
#pragma once

#include <cstdint>

namespace tovra::viewer {

struct DisplayPageValues {
  bool filter_enabled = false;
  std::uint32_t days = 0;
  std::uint32_t hours = 0;
  bool only_complete = false;
};

// A value that cannot be read stays 0.
DisplayPageValues ReadDisplayPage();
// Creates the key when missing and writes the three values as DWORDs.
void WriteDisplayPage(const DisplayPageValues& values);

}  // namespace tovra::viewer
