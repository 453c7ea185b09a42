// Veskal's command line. It has no option of its own but the usage: the
// toolkit reads its own options (-platform, -display, ...) first, and what
// is left must be empty.
#pragma once

#include <string>
#include <vector>

namespace tovra::viewer {

inline constexpr const char* kVeskalUsage =
    "usage: Veskal [toolkit options]\n"
    "       Veskal --help\n"
    "Opens the viewer \"Tovra Receive Log\" on the receive database of the station of TOVRA_HOME.\n"
    "One viewer runs per desktop: a second start brings the first forward and ends with 1.\n";

// Whether --help or -h stands before any "--": answered before the toolkit
// starts, so that it needs no display.
bool AsksForHelp(const std::vector<std::string>& args);

// What is left once the toolkit took its options: empty, or one line naming
// the first thing that is not Veskal's ("unknown option --x", "unexpected
// argument x").
std::string LeftoverArgumentsFault(const std::vector<std::string>& args);

}  // namespace tovra::viewer
