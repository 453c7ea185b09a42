// ListPkg and ExtractFromPkg: walk a package from its end, listing or
// extracting its entries.
#include "package/entry_path.h"
#include "package/file_object.h"
#include "platform/little_endian.h"
#include "package/pkg_common.h"
#include "package/qpk.h"

using namespace tovra::pkg;
using tovra::LoadU16;
using tovra::LoadU32;
using tovra::LoadU64;

namespace {

// Both entry points run the same loop: open the package, start the iteration, then call NextEntry
// until it answers PKG_E_NO_MORE_ENTRIES, with r carrying the result of the latest step. A failed
// step goes through ContinueAfterError, which puts a new result into r, so a damaged part need not
// end the run. Listing turns fields of the raw entry block into a text line, while extraction
// hands the current entry to ExtractCurrent. Text goes out through the callbacks, and the return
// value tells how the run ended.
std::string FlagLetters(uint32_t flags) {
  // Each flag has its own column, so a compressed directory reads "d-c--".
  std::string s = "-----";
  if (flags & PKG_ENTRY_DIRECTORY) s[0] = 'd';
  if (flags & PKG_ENTRY_CONTINUED) s[1] = 'n';
  if (flags & PKG_ENTRY_COMPRESSED) s[2] = 'c';
  if (flags & PKG_ENTRY_AUTOSCRIPT) s[3] = 'a';
  if (flags & PKG_ENTRY_MAINFILE) s[4] = 'm';
  return s;
}

std::string EntryLine(IPackageFile* pkg, bool salvage) {
  uint8_t block[PKG_BLOCK_SIZE];
  pkg->CopyEntryBlock(block, sizeof block);
  const uint32_t flags = LoadU32(block + 6);
  std::string line;
  if (salvage) {
    PkgPosition at;
    pkg->GetIterationState(&at);
    line = Format("%3u ", static_cast<unsigned>(at.part));
  }
  line += FileTimeToString(LoadU64(block + 26));
  line += Format("  %s %s", FlagLetters(flags).c_str(), pkg->GetEntryName());
  if (flags & PKG_ENTRY_DIRECTORY) line += '\\';
  line += ' ';
  // Short lines are padded to column 65 so that the numbers line up; a longer name is not cut, it
  // pushes them to the right.
  if (line.size() < 65) line.resize(65, ' ');
  if (salvage) line += Format("(%u) %u ", static_cast<unsigned>(LoadU16(block + 34)), LoadU32(block + 36));
  line += U64ToString(LoadU64(block + 10));
  line += Format(" %s", pkg->GetEntryComment());
  return line;
}

// After a failure in part n above 0 the walk goes on at the end of part n-1;
// a failure in part 0 ends it. Answers the next step's result.
bool ContinueAfterError(IPackageFile* pkg, int* r, PkgMessageCallback err) {
  const uint16_t part = FileOf(pkg).cursor.part;
  const std::string text = pkg->ErrorText(*r);
  const char* base = pkg->GetBasePath();
  const char* ext = pkg->GetExtension();
  // On false, *r still holds the error, from which the callers make their return value.
  if (part == 0) {
    Send(err, Format("Error reading %s%s: %s", base, ext, text.c_str()));
    return false;
  }
  // With a failure in part 2 the message names part 2 and the walk is set to position ~0ull of
  // part 1, which stands for its end.
  Send(err, Format("Error reading %s.%u%s: %s", base, static_cast<unsigned>(part), ext, text.c_str()));
  *r = pkg->SetIterationState(PkgPosition{static_cast<uint16_t>(part - 1), ~0ull});
  return true;
}

bool TrailerHasMoreParts(IPackageFile* pkg) {
  uint8_t block[PKG_BLOCK_SIZE];
  pkg->CopyTrailerBlock(block, sizeof block);
  return (LoadU32(block + 22) & PKG_TRAILER_MORE_PARTS) != 0;
}
}  // namespace

extern "C" int ListPkg(const char* path, PkgFileEntry* filter, uint32_t flags, PkgMessageCallback out,
                       PkgMessageCallback err) {
  PkgSession s;
  if (!s.Made()) {
    Send(err, "Failed to create package instance");
    return PKG_E_NO_INSTANCE;
  }
  const bool salvage = (flags & PKG_SALVAGE) != 0;
  // Salvage opens just the named part, so a missing or damaged neighbour cannot make Open fail.
  // Otherwise Open follows the parts until a trailer announces no more.
  int r = s->Open(path, PKG_ACCESS_READ, PKG_OPEN_EXISTING, salvage ? PKG_PARTS_NAMED : PKG_PARTS_ALL);
  // A file without a trailer is not an error here: Open leaves it open as a new package, and the
  // listing goes on with nothing to walk.
  if (r == PKG_E_NO_PACKAGE_INFO) {
    Send(out, Format("Package: %s\nNo package information\n", path));
  } else if (r) {
    return Fail(s, err, Format("Error opening package %s:\r\n%s", path, s->ErrorText(r)), r);
  } else {
    if (TrailerHasMoreParts(s.pkg)) Send(out, Format("Warning: %s is not the end of the package\n", path));
    uint8_t trailer[PKG_BLOCK_SIZE];
    s->CopyTrailerBlock(trailer, sizeof trailer);
    Send(out, Format("Package: %s\nLast modified: ", s->GetPackageName()) + FileTimeToString(LoadU64(trailer + 26)));
    if (*s->GetPackageComment()) Send(out, Format("Comment: %s", s->GetPackageComment()));
    if (const uint64_t split = LoadU64(trailer + 14)) Send(out, "Split size: " + U64ToString(split));
  }
  if ((r = s->InitIteration(0xFFFF, 0)) != 0)
    return Fail(s, err, Format("Error initializing the entry iteration: %s\n", s->ErrorText(r)), r);
  const int whole = (flags & PKG_MATCH_WHOLE_NAME) ? 1 : 0;
  r = s->NextEntry(0);
  while (r != PKG_E_NO_MORE_ENTRIES) {
    if (r) {
      if (!ContinueAfterError(s.pkg, &r, err)) {
        const int result = SystemResult(r);
        s->Close();
        return result;
      }
      // Back to the loop test without NextEntry: r now holds the result of SetIterationState, and
      // 0 means that an entry is current.
      continue;
    }
    uint8_t block[PKG_BLOCK_SIZE];
    s->CopyEntryBlock(block, sizeof block);
    const bool continued = (LoadU32(block + 6) & PKG_ENTRY_CONTINUED) != 0;
    // An entry split over three parts has two pieces flagged as continued, so a normal listing
    // shows it once, by its last piece. Salvage shows each piece it reaches, with its part number.
    if ((salvage || !continued) && (!filter || IsFileInList(s->GetEntryName(), filter, whole)))
      Send(out, EntryLine(s.pkg, salvage));
    r = s->NextEntry(0);
  }
  s->Close();
  return PKG_OK;
}

extern "C" int ExtractFromPkg(const char* path, PkgFileEntry* filter, const char* destination, int mode,
                              uint32_t flags, PkgMessageCallback callback) {
  PkgSession s;
  if (!s.Made()) {
    Send(callback, "Failed to create package instance");
    return PKG_E_NO_INSTANCE;
  }
  const bool take_out = (flags & PKG_EXTRACT_TAKE_OUT) != 0;
  const bool salvage = (flags & PKG_SALVAGE) != 0;
  // Taking entries out rewrites or removes parts, hence the write access. Salvage starts from the
  // highest part that can be opened in the folder, even where parts between are missing.
  int r = s->Open(path, take_out ? PKG_ACCESS_READ | PKG_ACCESS_WRITE : PKG_ACCESS_READ, PKG_OPEN_EXISTING,
                  salvage ? PKG_PARTS_LAST : PKG_PARTS_ALL);
  if (r && r != PKG_E_NO_PACKAGE_INFO)
    return Fail(s, callback, Format("Error opening package %s:\r\n%s", path, s->ErrorText(r)), r);
  if (salvage && TrailerHasMoreParts(s.pkg))
    Send(callback, Format("Warning: %s is not the end of the package.\n", path));
  if ((r = s->InitIteration(0xFFFF, 0)) != 0)
    return Fail(s, callback, Format("Error reading the package: %s\n", s->ErrorText(r)), r);
  const int whole = (flags & PKG_MATCH_WHOLE_NAME) ? 1 : 0;
  // Entries are taken out only while every entry after them was taken out
  // too: the package shrinks from its end, and an entry that stays (not
  // matched, or failed) must keep everything before it.
  bool all_taken = true;
  int last = PKG_OK;
  // The mask skips continued pieces, so a split entry is met at its last piece, the one
  // ExtractCurrent accepts; it answers PKG_E_NOT_LAST_ENTRY for others.
  r = s->NextEntry(PKG_ENTRY_CONTINUED);
  while (r != PKG_E_NO_MORE_ENTRIES) {
    if (r) {
      // Entries in the unreadable part were not extracted, so nothing before them may be taken
      // out.
      all_taken = false;
      if (!ContinueAfterError(s.pkg, &r, callback)) {
        const int result = SystemResult(r);
        s->Close();
        return result;
      }
      continue;
    }
    // A copy, because the messages below need the name after ExtractCurrent, and reading an
    // entry's data can move the record to another piece.
    const std::string name = s->GetEntryName();
    if (FileOf(s.pkg).entry.Continued()) {  // reached again after a part that failed
      r = s->NextEntry(PKG_ENTRY_CONTINUED);
      continue;
    }
    if (filter && !IsFileInList(name.c_str(), filter, whole)) {
      all_taken = false;
      r = s->NextEntry(PKG_ENTRY_CONTINUED);
      continue;
    }
    char out_path[PKG_MAX_PATH];
    // Once all_taken is false it stays false, so the remaining entries are still extracted but no
    // longer removed from the package.
    const uint32_t extract_flags = (flags & PKG_EXTRACT_STRIP_PATH) | (take_out && all_taken ? 1u : 0u);
    last = s->ExtractCurrent(destination, out_path, mode, extract_flags);
    if (last == PKG_E_FILE_EXISTS && mode == PKG_OVERWRITE_NEVER) {
      Send(callback, Format("%s already exists. Skipped.", name.c_str()));
    } else if (last == PKG_E_FILE_NEWER && mode == PKG_OVERWRITE_OLDER) {
      Send(callback, Format("%s is not newer than the existing. Skipped.", name.c_str()));
    } else if (last) {
      // The target is rebuilt for the message from the same steps the extraction uses: strip the
      // path if asked, then make the name relative. A name that SafeRelativePath refuses is shown
      // as it is.
      std::string_view shown = name;
      if (flags & PKG_EXTRACT_STRIP_PATH) shown = FileNamePart(shown);
      const auto rel = SafeRelativePath(shown);
      const std::string target = MakeFilePath(destination ? destination : "", rel ? *rel : std::string(shown));
      const std::string text = Format("Error extracting to %s: %s\n", target.c_str(), s->ErrorText(last));
      // Without salvage the first real failure ends the run; with it the failure is reported and
      // the walk goes on.
      if (!salvage) return Fail(s, callback, text, last);
      Send(callback, text);
      all_taken = false;
    }
    r = s->NextEntry(PKG_ENTRY_CONTINUED);
  }
  if (take_out && all_taken && (last == PKG_OK || last == PKG_E_FILE_EXISTS || last == PKG_E_FILE_NEWER)) {
    // The count is read before Close. It is 0 when taking out the first entry has already removed
    // part 0 or renamed it to the target, and then no part is left to delete.
    const unsigned parts = FileOf(s.pkg).partCount;
    s->Close();
    if (parts > 0) DeletePkg(s->GetBasePath(), s->GetExtension(), parts, nullptr);
  }
  s->Close();
  return PKG_OK;
}
