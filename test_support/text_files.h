// Whole files in and out for tests: bytes, not lines.
#pragma once

#include <string>

namespace tovra::test {

// Writes the bytes to path, replacing what was there, and makes the folders
// above it that are missing.
void WriteText(const std::string& path, const std::string& bytes);

// The file's bytes; empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace tovra::test
