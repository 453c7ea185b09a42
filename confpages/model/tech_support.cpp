#include "confpages/model/tech_support.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "confpages/framework/registry_helpers.h"
#include "platform/unique_fd.h"

namespace tovra {
namespace {

// The file opened for reading when it is a regular file, else -1. Opening
// does not block, so a FIFO in the file's place cannot hang the page.
int OpenRegular(const std::string& path) {
  if (path.empty()) return -1;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return fd.release();
}

}  // namespace

std::string TechSupportPath() {
  std::string base;
  if (!RegReadString(HKEY_LOCAL_MACHINE, kSetupKey, kInstallBaseValue, base)) return {};
  return base + kTechSupportFile;
}

bool TechSupportReadable(const std::string& path) { return UniqueFd(OpenRegular(path)).get() >= 0; }

std::string TechSupportText(const std::string& path) {
  const UniqueFd fd(OpenRegular(path));
  if (fd.get() < 0) return "Error opening " + path;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A read error ends the text; what was read so far stays.
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return SupportLines(bytes);
}

std::string SupportLines(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 32 + 2);
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    // CR LF ends a line as LF does; a CR elsewhere is part of the line.
    if (lf != std::string_view::npos && end > start && bytes[end - 1] == '\r') --end;
    text.append(bytes.substr(start, end - start));
    text += "\r\n";
    start = lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  return text;
}

}  // namespace tovra
