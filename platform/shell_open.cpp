/*
 * Chooses between starting a file as a program and handing it to xdg-open. A bare name is looked
 * for along PATH and then in the current folder, while a name with a slash is taken as it stands.
 * What turns out not to be a program must look like a URL or exist before it is handed on.
 */
#include "platform/shell_open.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii_case.h"
#include "platform/command_line.h"

namespace tovra {
namespace {

// stat follows links, so a link to a program counts. Folders usually carry execute bits too, which
// is why the file type is checked.
bool IsProgram(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// "scheme:..." with a scheme of two or more letters, as in "http://host/".
bool IsUrl(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string FindProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // The fallback serves only an unset PATH. One that is set but empty yields a single empty entry.
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry is the current folder.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsProgram(candidate)) return candidate;
    if (end == std::string::npos) return {};
    // With "/usr/bin:/bin" the first colon is at 8, so the second entry starts at 9 and, having no
    // colon after it, is the last.
    start = end + 1;
  }
}

std::unique_ptr<ChildProcess> ShellOpen(const std::string& file, const std::string& parameters,
                                        const std::string& operation) {
  if (!operation.empty() && !EqualNoCase(operation, "open")) {
    errno = ENOTSUP;
    return nullptr;
  }
  if (file.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::string program;
  if (file.find('/') == std::string::npos) program = FindProgramOnPath(file);
  if (program.empty() && IsProgram(file)) program = file.find('/') == std::string::npos ? "./" + file : file;

  SpawnOptions options;
  if (!program.empty()) {
    std::vector<std::string> argv{program};
    for (std::string& a : SplitArguments(parameters)) argv.push_back(std::move(a));
    options.search_path = false;
    return ChildProcess::Spawn(argv, options);
  }
  // A failed access leaves its reason in errno for the caller.
  if (!IsUrl(file) && access(file.c_str(), F_OK) != 0) return nullptr;
  return ChildProcess::Spawn({"xdg-open", file}, options);
}

std::unique_ptr<ChildProcess> OpenDocument(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return ChildProcess::Spawn({"xdg-open", path.front() == '/' ? path : "./" + path}, SpawnOptions{});
}

}  // namespace tovra
