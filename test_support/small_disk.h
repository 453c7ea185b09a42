// A small disk for the tests of a full disk: a tmpfs of a given size, or an
// ext4 file system in an image file on a loop device, mounted in a mount
// namespace of the test process's own, which nothing outside sees (and which
// the programs the test starts share). Where the process may not make one,
// the caller skips with the reason.
#pragma once

#include <string>

namespace tovra::test {

// A tmpfs of size ("128k", "16m") at path, made when missing; false with the
// reason in *why.
bool MountSmallDisk(const std::string& path, const std::string& size, std::string* why);

// An ext4 file system of size_mb MB made in the file image (4 KB blocks, so
// that a sparse file may be announced as large as 16 TB) and mounted at path
// through a loop device, which goes again once it is unmounted; false with
// the reason in *why (no privilege for a loop device, no mkfs.ext4).
bool MountExt4Image(const std::string& path, const std::string& image, unsigned size_mb, std::string* why);

}  // namespace tovra::test
