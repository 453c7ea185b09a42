// Whole files in and out for tests: bytes, not lines.
#pragma once

#include <string>

namespace tovra::test {

// Writes the bytes to path, replacing what was there, and makes the folders
// above it that are missing.
void WriteText(const std::string& path, const std::string& bytes);

// The file's bytes; empty when it cannot be read.
std::string ReadText(const std::string& path);

// A new memory file (no name in any folder) holding the bytes, its offset
// at their end; -1 when none can be made.
int MemoryFileOf(const std::string& bytes);

// Replaces what the open file holds with the bytes, its offset left alone;
// false when it cannot.
bool Refill(int fd, const std::string& bytes);

// The open file's bytes from its start, whatever its offset; empty when it
// cannot be read.
std::string ContentsOf(int fd);

}  // namespace tovra::test
