// The tree of files the package bench measures on: the same bytes on every run
// (a fixed seed), laid out as real trees are: many small files a few folders
// deep, some middle-sized ones, and a few large ones, half random bytes (which
// deflate cannot shrink) and half log-like text (which it shrinks well).
#pragma once

#include <cstdint>
#include <filesystem>

namespace pkgbench {

struct TreeSize {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

// What MakeTree wrote, by kind; `small` is also a tree of its own, the folder
// "small" under the root.
struct TreeMade {
  TreeSize small, middle, random, text;
  TreeSize Whole() const {
    return {small.bytes + middle.bytes + random.bytes + text.bytes,
            small.files + middle.files + random.files + text.files};
  }
};

// Writes 6,000 small files (256 B to 16 KiB) under root/small, 120 middle-sized
// ones (128 KiB to 1 MiB) under root/middle, 64 MiB of random bytes and 72 MiB
// of text in large files under root/large.
TreeMade MakeTree(const std::filesystem::path& root);

// Writes `files` small files of the same kinds as MakeTree's under root, 25 to
// a folder two levels deep, so that the cost of each file shows apart from
// the cost of its bytes.
TreeSize MakeSmallTree(const std::filesystem::path& root, unsigned files);

// Files and bytes below a folder, for checking what an extraction gave.
TreeSize MeasureTree(const std::filesystem::path& root);

}  // namespace pkgbench
