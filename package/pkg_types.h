// Result codes, record flags and the small value types shared by every part of
// the package library and by its callers.
#pragma once

#include <cstdint>

// Package result codes.
enum : int {
  PKG_OK = 0,
  PKG_E_NO_OPEN_PACKAGE = -1,
  PKG_E_VERSION = -2,
  PKG_E_CORRUPT = -3,
  PKG_E_FILE_NOT_FOUND = -4,
  PKG_E_FILE = -5,
  PKG_E_FILE_EXISTS = -6,
  PKG_E_FILE_NEWER = -7,
  PKG_E_MEMORY = -8,
  PKG_E_NO_MORE_ENTRIES = -9,
  PKG_E_NO_MATCH = -10,
  PKG_E_NO_PACKAGE_INFO = -11,
  PKG_E_INVALID_PARAMETER = -12,
  PKG_E_NOT_LAST_ENTRY = -13,
  PKG_E_MISSING_PART = -14,
  PKG_E_CORRUPT_PART = -15,
  PKG_E_PACKAGE_NOT_FOUND = -16,
  PKG_E_TERMINATED = -18,
  PKG_E_NO_INSTANCE = -19,
  PKG_E_NOT_SUPPORTED = -20,
  PKG_E_COMPRESSION = -30,
  PKG_E_STREAM_FILE = -31,
  PKG_E_STREAM_MEMORY = -32,
  PKG_E_STREAM_TERMINATED = -33,
  PKG_E_UNSPECIFIED = -255,
};

// Entry flags.
enum : uint32_t {
  PKG_ENTRY_DIRECTORY = 0x1,
  PKG_ENTRY_COMPRESSED = 0x2,
  PKG_ENTRY_CONTINUED = 0x10,
  PKG_ENTRY_AUTOSCRIPT = 0x100,
  PKG_ENTRY_MAINFILE = 0x200,
};

// Trailer flags.
enum : uint32_t { PKG_TRAILER_MORE_PARTS = 0x10 };

enum : uint32_t {
  PKG_ENTRY_MAGIC = 0x46960CA8,
  PKG_TRAILER_MAGIC = 0xABA0ED48,
  PKG_FORMAT_VERSION = 0x0100,
};

// Extra-information ids: 1 is the source path that AddFile records; ids from
// 32769 belong to script callers, the rest are kept for the library.
enum : uint32_t { PKG_EXTRA_SOURCE_PATH = 1 };

// Access rights and creation modes of the open calls.
enum : uint32_t { PKG_ACCESS_READ = 0x1, PKG_ACCESS_WRITE = 0x2 };
enum : uint32_t {
  PKG_CREATE_NEW = 1,       // fails when the file exists
  PKG_CREATE_ALWAYS = 2,    // replaces the file
  PKG_OPEN_EXISTING = 3,    // fails when the file is missing
  PKG_OPEN_ALWAYS = 4,      // opens, creating the file when missing
};

// Open modes: which parts of a split package the open call reaches. Any other
// value is PKG_E_INVALID_PARAMETER.
enum PkgOpenMode : int {
  PKG_PARTS_NAMED = 1,  // only the part the path names
  PKG_PARTS_ALL = 2,    // part 0 onwards to the last, each checked to belong here
  PKG_PARTS_LAST = 3,   // the highest-numbered part found beside the named one
};

// Overwrite modes of the extract calls: what becomes of an existing file.
// Any other value is PKG_E_INVALID_PARAMETER when a file exists.
enum PkgOverwriteMode : int {
  PKG_OVERWRITE_NEVER = 0,   // kept: PKG_E_FILE_EXISTS
  PKG_OVERWRITE_ALWAYS = 1,  // replaced
  PKG_OVERWRITE_OLDER = 2,   // replaced only when older than the entry, else PKG_E_FILE_NEWER
};

// Output path buffers that callers hand to the library hold this many bytes.
enum : unsigned { PKG_MAX_PATH = 4096 };

// Sizes of the fixed parts of the format.
enum : uint32_t {
  PKG_BLOCK_SIZE = 48,
  PKG_MAX_RECORD = 65535,
  PKG_CHUNK = 131072,
};

// Part number 0xFFFF stands for the last part, position all-ones for the end
// of the entries of a part.
struct PkgPosition {
  uint16_t part;
  uint64_t pos;
};

// A Windows FILETIME: 100 ns units since 1601-01-01 UTC, as two dwords.
struct QpkFileTime {
  uint32_t low;
  uint32_t high;
};

typedef void (*PkgMessageCallback)(const char* text);
