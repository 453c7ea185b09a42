/*
 * Joins and splits paths, makes folders and unused names, and converts numbers and times to and
 * from text. The work is done on strings and string views. The exported path functions turn null
 * inputs into empty views or early returns and then call those forms. Text written to a caller's
 * buffer goes through CopyOut, which cuts it to PKG_MAX_PATH - 1 bytes and a terminator. Times are
 * handled as 64-bit counts of 100 ns and split into two dwords only at the C boundary.
 */
#include "package/qpk.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii_case.h"

namespace tovra::pkg {

namespace {

// Seconds from 1601-01-01, where FILETIME starts, to 1970-01-01, where Unix time starts.
constexpr uint64_t kUnixEpochSeconds = 11644473600ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

char* CopyOut(char* out, std::string_view s) {
  const size_t n = s.size() < PKG_MAX_PATH - 1 ? s.size() : PKG_MAX_PATH - 1;
  std::memmove(out, s.data(), n);
  out[n] = '\0';
  return out;
}

size_t LastSep(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSep(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
  const size_t s = LastSep(path);
  return s == std::string_view::npos ? path : path.substr(s + 1);
}

// A file directly under the root, such as "/a", gives an empty result just as a bare "a" does;
// callers that care must look at the path itself.
std::string_view DirectoryPart(std::string_view path) {
  const size_t s = LastSep(path);
  return s == std::string_view::npos ? std::string_view() : path.substr(0, s);
}

std::string_view SkipLeadingBlanks(std::string_view text) {
  size_t skip = 0;
  while (skip < text.size() && std::isspace(static_cast<unsigned char>(text[skip]))) ++skip;
  return text.substr(skip);
}

bool IsBlank(std::string_view text) { return SkipLeadingBlanks(text).empty(); }

// Null and empty differ here: a null dir returns the name untouched, while a blank dir returns it
// without its leading blanks. One separator ends up at the joint, so "a/" with "/b" and "a" with
// "b" both give "a/b".
std::string MakeFilePath(std::string_view dir, std::string_view name) {
  if (dir.data() == nullptr) return std::string(name);
  if (name.data() == nullptr) return std::string(dir);
  name = SkipLeadingBlanks(name);
  if (name.empty()) return std::string(dir);
  if (IsBlank(dir)) return std::string(name);
  std::string out(dir);
  // Paths on this system are POSIX paths, so a missing separator is "/".
  if (!IsSep(out.back())) out += '/';
  if (IsSep(name.front())) name.remove_prefix(1);
  out += name;
  return out;
}

std::string MakeRelativeFilePath(std::string_view dir, std::string_view name) {
  std::string out = MakeFilePath(dir, name);
  if (!out.empty() && IsSep(out.front())) out.erase(0, 1);
  return out;
}

// A doubled separator marks a server and share, and the result counts both plus the separator
// after them: 12 for "//srv/share/dir". Otherwise the volume ends after the first separator, so
// "C:\x" gives 3. Without any separator the whole length is returned.
size_t VolumeLength(std::string_view path) {
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!IsSep(path[i]) || !IsSep(path[i + 1])) continue;
    size_t p = i + 2;
    while (p < path.size() && !IsSep(path[p])) ++p;  // server name
    if (p >= path.size()) return path.size();
    ++p;
    while (p < path.size() && !IsSep(path[p])) ++p;  // share name
    return p < path.size() ? p + 1 : path.size();
  }
  for (size_t i = 0; i < path.size(); ++i)
    if (IsSep(path[i])) return i + 1;
  return path.size();
}

bool CreateDirectoryTree(const std::string& path) {
  // Only "/" separates on the file system itself.
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    char cwd[PKG_MAX_PATH];
    if (!getcwd(cwd, sizeof cwd)) return false;
    full = MakeFilePath(cwd, path);
  }
  if (full.size() >= PKG_MAX_PATH) return false;
  // Starts behind the root slash and tries each longer prefix in turn, since mkdir makes only one
  // level.
  size_t p = 1;
  while (p <= full.size()) {
    size_t end = full.find('/', p);
    if (end == std::string::npos) end = full.size();
    // Doubled or trailing slashes give an empty component, which is skipped.
    if (end > p) {
      const std::string upto = full.substr(0, end);
      struct stat st;
      if (::stat(upto.c_str(), &st) != 0) {
        if (::mkdir(upto.c_str(), 0755) != 0) {
          const int err = errno;
          // Another process may have made the folder between stat and mkdir; that counts as
          // success. The error number is kept aside because this second stat can change it.
          if (!(err == EEXIST && ::stat(upto.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
            errno = err;
            return false;
          }
        }
      }
    }
    p = end + 1;
  }
  return true;
}

bool UniqueFilePrefix(std::string& prefix) {
  std::string dir(DirectoryPart(prefix));
  const std::string stem(FileNamePart(prefix));
  // DirectoryPart returns nothing for both "/tmp" and "tmp"; the first must be searched for in
  // "/", the second in the current folder.
  if (dir.empty()) dir.assign(1, prefix.find('/') == 0 ? '/' : '.');
  std::random_device rd;
  // Masked to 31 bits, so that counting up through 32000 tries cannot wrap around.
  unsigned n = static_cast<unsigned>(rd() ^ static_cast<unsigned>(std::time(nullptr))) & 0x7fffffff;
  for (int tries = 0; tries < 32000; ++tries, ++n) {
    std::string candidate = stem;
    candidate += std::to_string(n);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool taken = false;
    while (dirent* e = ::readdir(d)) {
      // Compares only the candidate's length: "tmp12" is taken when "tmp123.x" exists, because
      // callers append to the prefix.
      if (std::strncmp(e->d_name, candidate.c_str(), candidate.size()) == 0) {
        taken = true;
        break;
      }
    }
    ::closedir(d);
    if (!taken) {
      prefix += std::to_string(n);
      return true;
    }
  }
  return false;
}

// Reads the digits between the last two dots: "data.12.qpk" gives 12. "data12.qpk" and "12.qpk"
// give 0, as there is no dot before the digits. A number over 32 bits also gives 0, so 0 means
// either part 0 or no usable number.
unsigned PkgNoFromFilename(std::string_view name) {
  const std::string_view file = FileNamePart(name);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return 0;
  size_t start = dot;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(file[start - 1]))) --start;
  if (start == dot || start == 0 || file[start - 1] != '.') return 0;
  uint64_t v = 0;
  for (size_t i = start; i < dot; ++i) {
    v = v * 10 + static_cast<unsigned>(file[i] - '0');
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<unsigned>(v);
}

std::string U64ToString(uint64_t v) { return std::to_string(v); }

uint64_t StringToU64(const char* text) {
  constexpr uint64_t kBad = ~0ull;
  if (!text) return 0;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  uint64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    // Tests before multiplying, so that v * 10 + d cannot pass 64 bits.
    if (v > (kBad - d) / 10) return kBad;
    v = v * 10 + d;
    ++p;
  }
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  int shift = 0;
  switch (AsciiLowerByte(*p)) {
    case '\0': return v;
    case 'k': shift = 10; break;
    case 'm': shift = 20; break;
    case 'g': shift = 30; break;
    case 't': shift = 40; break;
    default: return kBad;
  }
  // The shift must not push bits out: with 't' the largest number accepted is 16777215.
  if (v > (kBad >> shift)) return kBad;
  return v << shift;
}

// Widened to 64 bits before adding, so a negative time, before 1970, still gives a positive count.
uint64_t UnixToFiletime(int32_t t) {
  return static_cast<uint64_t>(static_cast<int64_t>(t) + static_cast<int64_t>(kUnixEpochSeconds)) *
         kTicksPerSecond;
}

uint64_t PkgTimeToFiletime(uint64_t t) {
  const uint32_t low = static_cast<uint32_t>(t);
  // Zero stays zero and means no time. A real FILETIME with a zero high dword lies within the
  // first 430 seconds of 1601, so reading it as Unix time costs nothing in practice.
  if ((t >> 32) == 0 && low != 0) return UnixToFiletime(static_cast<int32_t>(low));
  return t;
}

std::string FileTimeToString(uint64_t t) {
  // As wide as "MM/DD/YYYY hh:mm", so columns stay aligned when there is no time to show.
  const std::string blank(16, ' ');
  t = PkgTimeToFiletime(t);
  if (t == 0) return blank;
  const time_t secs = static_cast<time_t>(static_cast<int64_t>(t / kTicksPerSecond) -
                                          static_cast<int64_t>(kUnixEpochSeconds));
  struct tm tm;
  if (!localtime_r(&secs, &tm)) return blank;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2u/%.2u/%.4u %.2u:%.2u", static_cast<unsigned>(tm.tm_mon + 1),
                static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_year + 1900),
                static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min));
  return buf;
}

}  // namespace tovra::pkg

using namespace tovra::pkg;

namespace {

uint64_t ToU64(const QpkFileTime& t) { return (static_cast<uint64_t>(t.high) << 32) | t.low; }
void FromU64(QpkFileTime* out, uint64_t v) {
  out->low = static_cast<uint32_t>(v);
  out->high = static_cast<uint32_t>(v >> 32);
}

}  // namespace

extern "C" {

const char* QPK_FilenameFromPath(const char* path) {
  if (!path) return nullptr;
  // The name part is the tail of the path, so the result points into the caller's string and lives
  // only as long as it.
  return path + (std::strlen(path) - FileNamePart(path).size());
}

const char* QPK_FileExtFromPath(const char* path) {
  const char* file = QPK_FilenameFromPath(path);
  if (!file) return nullptr;
  // Searches the name alone, so the dot in "a.b/c" is not taken for an extension. The result
  // includes the dot.
  return std::strrchr(file, '.');
}

int QPK_IsDots(const char* path) {
  const char* f = QPK_FilenameFromPath(path);
  return f && (std::strcmp(f, ".") == 0 || std::strcmp(f, "..") == 0) ? 1 : 0;
}

void QPK_SplitFilepath(const char* path, char* dir, char* name) {
  const std::string_view p = path ? path : "";
  // Both halves are copied before either is written, so an output may be the buffer that holds the
  // path.
  const std::string d(DirectoryPart(p)), n(FileNamePart(p));
  if (dir) CopyOut(dir, d);
  if (name) CopyOut(name, n);
}

char* QPK_MakeFilePath(char* out, const char* dir, const char* name) {
  return CopyOut(out, MakeFilePath(dir ? std::string_view(dir) : std::string_view(),
                                   name ? std::string_view(name) : std::string_view()));
}

char* QPK_MakeFilePath3(char* out, const char* a, const char* b, const char* c) {
  const std::string bc = MakeFilePath(b ? std::string_view(b) : std::string_view(),
                                      c ? std::string_view(c) : std::string_view());
  return CopyOut(out, MakeFilePath(a ? std::string_view(a) : std::string_view(), bc));
}

char* QPK_MakeRelativeFilePath(char* out, const char* dir, const char* name) {
  return CopyOut(out, MakeRelativeFilePath(dir ? std::string_view(dir) : std::string_view(),
                                           name ? std::string_view(name) : std::string_view()));
}

int QPK_GetVolumeFromPath(const char* path) {
  return path ? static_cast<int>(VolumeLength(path)) : 0;
}

int QPK_CreateDirectoryTree(const char* path) { return path && CreateDirectoryTree(path) ? 1 : 0; }

int QPK_GetUniqueFilePrefix(char* prefix) {
  if (!prefix) return 0;
  std::string p = prefix;
  // Works on a copy, so the caller's prefix is unchanged when this fails.
  if (!UniqueFilePrefix(p) || p.size() >= PKG_MAX_PATH) return 0;
  CopyOut(prefix, p);
  return 1;
}

unsigned QPK_PkgNoFromFilename(const char* name) { return name ? PkgNoFromFilename(name) : 0; }

char* QPK_DWORDLONG2String(char* out, uint64_t value) { return CopyOut(out, U64ToString(value)); }

char* QPK_DWORDLONG2StringWithSuffix(char* out, uint64_t value, char unit) {
  static const char kLetters[] = " KMGT";
  int index = -1;
  switch (unit) {
    case 'k': index = 1; break;
    case 'm': index = 2; break;
    case 'g': index = 3; break;
    case 't': index = 4; break;
    default: break;
  }
  // Without a known lower-case unit, picks the largest one that divides the value exactly: 1048576
  // gives "1M", 1536 stays "1536". The test for 0 keeps it from becoming "0T". A requested unit
  // rounds down instead: 1536 with 'k' gives "1K".
  if (index < 0) {
    index = 0;
    while (index < 4 && value != 0 && (value & ((1ull << (10 * (index + 1))) - 1)) == 0) ++index;
  }
  std::string s = U64ToString(value >> (10 * index));
  if (index > 0) s += kLetters[index];
  return CopyOut(out, s);
}

uint64_t QPK_String2DWORDLONG(const char* text) { return StringToU64(text); }

void QPK_Time_tToFiletime(QpkFileTime* out, int32_t t) { FromU64(out, UnixToFiletime(t)); }

void QPK_PkgTime2Filetime(QpkFileTime* out, uint32_t low, uint32_t high) {
  FromU64(out, PkgTimeToFiletime((static_cast<uint64_t>(high) << 32) | low));
}

int QPK_CompFileTime(QpkFileTime* a, QpkFileTime* b) {
  // Both times must be on the FILETIME scale to compare, and the converted form is left in the
  // caller's structs. Unlike in PkgTimeToFiletime, an all-zero time is converted too and counts as
  // 1970.
  if (a->high == 0) QPK_Time_tToFiletime(a, static_cast<int32_t>(a->low));
  if (b->high == 0) QPK_Time_tToFiletime(b, static_cast<int32_t>(b->low));
  const uint64_t x = ToU64(*a), y = ToU64(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

char* QPK_FileTimeToString(char* out, QpkFileTime* time) {
  const uint64_t t = PkgTimeToFiletime(ToU64(*time));
  // The caller's time is also replaced by its FILETIME form.
  FromU64(time, t);
  return CopyOut(out, FileTimeToString(t));
}

}  // extern "C"
