#include "receiver/steps/delivery.h"
#include "receiver/core/tree_records.h"

#include "package/package_file.h"
#include "package/pkg_functions.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/unique_fd.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace tovra {
namespace {

// Trailer block fields.
constexpr std::size_t kTrailerFlags = 22;
constexpr std::size_t kTrailerPart = 34;
constexpr std::size_t kTrailerPackageId = 36;

// "<folder>/<name>.<id>.ZDT" -> "<folder>/<name>-<id>-ZDT": the last two
// dots of the file name become dashes. Empty when the name lacks them.
std::string ParkedName(const std::string& temp) {
  std::string out = temp;
  const std::size_t name = out.rfind('/') == std::string::npos ? 0 : out.rfind('/') + 1;
  for (int i = 0; i < 2; ++i) {
    const std::size_t dot = out.rfind('.');
    if (dot == std::string::npos || dot < name) return {};
    out[dot] = '-';
  }
  return out;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A part moved to another name in its temporary folder (the operator's),
// through the folder's descriptor: what stands under the name is replaced
// only when it is a plain file.
bool MoveReplacing(const std::string& from, const std::string& to) {
  const std::size_t slash = to.rfind('/');
  const UniqueFd folder(::open(slash == std::string::npos ? "." : slash == 0 ? "/" : FolderOf(to).c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.get() >= 0 && MoveFileIntoFolder(from, folder.get(), to.substr(slash + 1));
}

// Moves the part into the temporary folder under the name that every part
// of its package shares; the path of the package's first part there (which
// may be still to come), or empty.
std::string GatherPart(IPackageFile* pkg, const std::string& temp) {
  const std::string parked = ParkedName(temp);
  if (parked.empty() || !MoveReplacing(temp, parked)) return {};
  if (pkg->Open(parked.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_NAMED) != PKG_OK) return {};
  std::uint8_t block[PKG_BLOCK_SIZE];
  const int r = pkg->CopyTrailerBlock(block, sizeof block);
  const std::string base = pkg->GetBasePath();
  pkg->Close();
  if (r < 0) return {};
  const unsigned part = LoadU16(block + kTrailerPart);
  const bool more = (LoadU32(block + kTrailerFlags) & PKG_TRAILER_MORE_PARTS) != 0;
  if (part == 0 && !more) return parked;
  const std::uint32_t id = LoadU32(block + kTrailerPackageId);
  char first[PKG_MAX_PATH];
  char name[PKG_MAX_PATH];
  const int f = std::snprintf(first, sizeof first, "%s-%u.qpk", base.c_str(), id);
  const int n = part == 0 ? f : std::snprintf(name, sizeof name, "%s-%u.%u.qpk", base.c_str(), id, part);
  if (f < 0 || n < 0 || static_cast<std::size_t>(f) >= sizeof first || static_cast<std::size_t>(n) >= sizeof name ||
      !MoveReplacing(parked, part == 0 ? first : name)) {
    return {};
  }
  return first;
}

}  // namespace

int UnpackPackagePart(Delivery& d, const DeliveredFile& file, int folder_fd) {
  CQpkFactory factory;
  IPackageFile* pkg = nullptr;
  if (factory.GetQpkInterface(reinterpret_cast<void**>(&pkg), nullptr) != 0 || !pkg) {
    d.Log("Failed to create package instance");
    return PP_E_FAIL;
  }
  const std::string part = GatherPart(pkg, file.temp_data_path);
  if (part.empty()) return PP_E_FAIL;
  // The package opens through its first part, whichever part came last.
  if (!PathExists(part)) return PP_OK;

  int r = pkg->Open(part.c_str(), PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_OPEN_EXISTING, PKG_PARTS_ALL);
  if (r == PKG_E_MISSING_PART) return PP_OK;  // the other parts are still to come
  if (r != PKG_OK) {
    d.Log("Error opening package %s: %s", part.c_str(), pkg->ErrorText(r));
    return PP_E_FAIL;
  }
  if ((r = pkg->InitIteration(0xFFFF, 0)) != PKG_OK) {
    d.Log("Error reading the package: %s\n", pkg->ErrorText(r));
    return PP_E_FAIL;
  }
  // Entries are written below the folder delivery opened, never by its path.
  void* at = nullptr;
  if (pkg->GetInterface(&at, "IPackageExtractAt 1.0") != PKG_OK || !at) {
    d.Log("Failed to create package instance");
    return PP_E_FAIL;
  }
  IPackageExtractAt* extract = static_cast<IPackageExtractAt*>(at);
  const std::string folder = FolderOf(file.local_path);
  int last = PKG_OK;
  std::vector<char> out(PKG_MAX_PATH);
  for (;;) {
    r = pkg->NextEntry(16);
    if (r == PKG_E_NO_MORE_ENTRIES) break;
    if (r < 0) {
      d.Log("Error reading %s%s: %s", pkg->GetBasePath(), pkg->GetExtension(), pkg->ErrorText(r));
      return PP_E_FAIL;
    }
    out[0] = '\0';
    // What the entry is, asked before it is taken out of the package.
    const bool directory = pkg->IsDirectory() != 0;
    const bool autoscript = pkg->IsAutoScript() != 0;
    const bool main = pkg->IsMainFile() != 0;
    const std::string entry = pkg->GetEntryName() ? pkg->GetEntryName() : "";
    last = extract->ExtractCurrentAt(folder_fd, folder.c_str(), out.data(), PKG_OVERWRITE_OLDER, 1);
    if (last == PKG_E_FILE_NEWER) continue;  // the destination's file is newer: kept
    if (last != PKG_OK) {
      d.Log("Error extracting %s: %s", entry.c_str(), pkg->ErrorText(last));
      return PP_E_FAIL;
    }
    if (directory) continue;
    const std::string path(out.data(), strnlen(out.data(), out.size()));
    if (autoscript) SetTextRecord(d.info, TI_AutoScriptPath, path);
    if (main) SetTextRecord(d.info, TI_MainFilePath, path);
    d.nothing_new = false;
    d.Record(path);
  }
  const std::string base = pkg->GetBasePath();
  const std::string extension = pkg->GetExtension();
  const unsigned parts = pkg->GetPartCount();
  pkg->Close();
  if (parts != 0) DeletePkg(base.c_str(), extension.c_str(), parts, nullptr);
  return PP_OK;
}

}  // namespace tovra
