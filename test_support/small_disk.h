// A small disk for the tests of a full disk: a tmpfs of a given size mounted
// in a mount namespace of the test process's own, which nothing outside sees
// (and which the programs the test starts share). Where the process may not
// make one, the caller skips with the reason.
#pragma once

#include <string>

namespace tovra::test {

// A tmpfs of size ("128k", "16m") at path, made when missing; false with the
// reason in *why.
bool MountSmallDisk(const std::string& path, const std::string& size, std::string* why);

}  // namespace tovra::test
