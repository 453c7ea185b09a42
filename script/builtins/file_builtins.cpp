/*
 * Built-ins check the number and kind of their arguments first, bring paths to forward slashes,
 * and then work through the platform's file calls or by cutting the path text. Arguments that do
 * not fit are reported through the result, which is null, 0, -1, empty text or an empty container
 * depending on the function. Functions that write make the destination's folder before they open
 * or copy the file, and functions that read take the whole file into memory before splitting it
 * into lines. Nothing is kept between calls except the thread's random sequence, which making a
 * temporary file reseeds.
 */
#include "script/builtins/file_builtins.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_info.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "script/builtins/builtin_args.h"
#include "script/builtins/key_value_file.h"
#include "script/builtins/random_generator.h"

namespace tovra {

using namespace builtin;  // the argument helpers

namespace {

// Later code looks for "/" alone, so a script's path has to pass through here before it is cut or
// joined.
bool PathArg(DataValue** args, int argc, int i, std::string& out) {
  if (!TextArg(args, argc, i, out)) return false;
  out = ToSlashes(out);
  return true;
}

// A folder that already ends in a slash gets no second one: "/" and "tmp" give "/tmp", "/a" and
// "b" give "/a/b".
std::string JoinPath(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Takes one slash at most, so "/a//" becomes "/a/". The root "/" becomes empty, which the callers
// have to allow for.
void DropOneTrailingSlash(std::string& path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
}

// A destination's folder is made when nothing is there yet; a failure shows
// in the operation that follows.
void PrepareDestination(const std::string& path) {
  if (PathExists(path)) return;
  const size_t slash = path.rfind('/');
  // A bare name has no folder to make, and a slash at position 0 means the root. For "/a/b/x" the
  // folder made is "/a/b", for "/x" none.
  if (slash != std::string::npos && slash > 0) CreateDirectoryTree(path.substr(0, slash));
}

// A write may take only part of the data, so each round goes on from the count already written. A
// call interrupted by a signal is repeated, and empty data succeeds without any call.
bool WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += n;
  }
  return true;
}

// Reads the whole file; false when it cannot be opened. A read error keeps
// what was read before it and sets *read_failed.
bool ReadWhole(const std::string& path, std::string& out, bool* read_failed) {
  // Only regular files: a FIFO would block the script and a device could
  // read for ever. Others are denied writing while it is read.
  const int fd = OpenReadableDenyWrite(path);
  if (fd < 0) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, n);
    } else if (n == 0 || errno != EINTR) {
      // End of file and real errors both leave the loop, while an interrupted read goes round
      // again. A count of 0 settles the test above before errno is looked at, so a stale errno
      // does no harm.
      if (n < 0 && read_failed) *read_failed = true;
      break;
    }
  }
  close(fd);
  return true;
}

// Lines as a text-mode reader gives them: "\n" or "\r\n" ends a line, and a
// last line without an end counts.
template <typename Each>
void ForEachLine(const std::string& text, Each each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    size_t stop = end;
    // Only a "\r" directly before the "\n" is dropped: "a\r\n\nb\r" gives "a", an empty line and
    // "b\r". Comparing with start keeps the look back inside the current line, even when the text
    // begins with "\n".
    if (ended && stop > start && text[stop - 1] == '\r') --stop;
    // The view points into the text, so a callback that keeps a line must copy it.
    each(std::string_view(text).substr(start, stop - start));
    start = end + 1;
  }
}

DataValue* Bool(bool b) { return NewInt(b ? 1 : 0); }

// Walks depth first and puts a folder before its contents. The base must end in a slash and be a
// prefix of each path: for "/a/b/c" the base "/a/" shows "b/c" and the base "/a/b/" shows "c".
void CollectSubtree(const std::string& folder, const std::string& base, bool absolute, DataValue& out,
                    bool& ok) {
  std::vector<DirEntry> entries;
  // A folder that cannot be listed is passed over with ok unchanged, so the rest of the tree is
  // still returned.
  if (!ListDirectory(folder, entries)) return;
  for (const DirEntry& e : entries) {
    // The flag is shared by the whole recursion, so a failure in a nested folder also stops the
    // loops above it.
    if (!ok) return;
    const std::string full = JoinPath(folder, e.name);
    std::string shown = full;
    if (!absolute) {
      if (full.compare(0, base.size(), base) != 0) {
        ok = false;
        return;
      }
      shown = full.substr(base.size());
    }
    if (e.is_directory) {
      // The trailing slash is what tells a folder from a file in the flat result.
      out.Add(DataValue(shown + "/"));
      CollectSubtree(full, base, absolute, out, ok);
    } else {
      out.Add(DataValue(shown));
    }
  }
}

// Cut to 32 bits, the milliseconds wrap after about 49.7 days, which is fine for a seed but not
// for measuring long times.
std::uint32_t TickCount() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

DataValue* FileExistsBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return nullptr;
  return Bool(PathExists(path));
}

DataValue* CopyFileBody(DataValue** args, int argc) {
  std::string from, to;
  if (argc != 2 || !PathArg(args, argc, 0, from) || !PathArg(args, argc, 1, to)) return nullptr;
  // This comes before the copy is tried, so a failed copy can still leave a new folder behind.
  PrepareDestination(to);
  return Bool(CopyFileReplacing(from, to));
}

DataValue* MoveFileBody(DataValue** args, int argc) {
  std::string from, to;
  if (argc != 2 || !PathArg(args, argc, 0, from) || !PathArg(args, argc, 1, to)) return nullptr;
  PrepareDestination(to);
  return Bool(MoveFileNoReplace(from, to));
}

DataValue* DeleteFileBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return nullptr;
  // With a trailing slash lstat would report the folder behind a link instead of the link itself.
  // The root "/" becomes empty here and is refused below.
  DropOneTrailingSlash(path);
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return Bool(false);
  // lstat does not follow links, so a link to a folder is removed as a single entry and not as a
  // tree.
  return Bool(S_ISDIR(st.st_mode) ? DeleteDirectoryTree(path) : DeleteFileEntry(path));
}

DataValue* FilesInDirectoryBody(DataValue** args, int argc) {
  std::string dir;
  if (argc != 1 || !PathArg(args, argc, 0, dir)) return nullptr;
  std::vector<DirEntry> entries;
  // The outcome is not checked, so a failed listing still returns an array and not null.
  ListDirectory(dir, entries);
  DataValue* result = NewEmpty(bt_array);
  for (const DirEntry& e : entries) result->Add(DataValue(JoinPath(dir, e.name)));
  return result;
}

DataValue* FilenameFromPathBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return NewText("");
  const size_t slash = path.rfind('/');
  // A path ending in a slash gives empty text: "a/b" gives "b", but "a/b/" gives "".
  return NewText(slash == std::string::npos ? path : path.substr(slash + 1));
}

DataValue* DirectoryFromPathBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return NewText("");
  const size_t slash = path.rfind('/');
  return NewText(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

DataValue* EnumerateSubtreeBody(DataValue** args, int argc) {
  std::string folder;
  std::int64_t include_parent = 0, absolute = 0;
  if (argc != 3 || !PathArg(args, argc, 0, folder) || !IntArg(args, argc, 1, include_parent) ||
      !IntArg(args, argc, 2, absolute))
    return nullptr;
  std::string base = folder;
  if (include_parent != 0) {
    // For "/a/b" the base becomes "/a", so the relative results start with "b/". A folder named
    // without a slash stays its own base.
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos) base = folder.substr(0, slash);
  }
  if (folder.empty() || base.empty()) return nullptr;
  if (base.back() != '/') base += '/';
  DataValue* result = NewEmpty(bt_array);
  bool ok = true;
  CollectSubtree(folder, base, absolute != 0, *result, ok);
  if (!ok) {
    // The array has not been handed to the caller yet, so it has to be freed here.
    delete result;
    return nullptr;
  }
  return result;
}

DataValue* CreateTemporaryFileBody(DataValue** args, int argc) {
  std::string format, folder;
  if (argc != 2 || !TextArg(args, argc, 0, format) || !PathArg(args, argc, 1, folder)) return NewText("");
  if (folder.empty()) folder = TemporaryFolder();
  DropOneTrailingSlash(folder);
  // The folder is made before the format is examined, so a format without exactly one "*" returns
  // empty text but may leave the folder behind.
  CreateDirectoryTree(folder);
  folder += '/';
  const size_t star = format.find('*');
  if (star == std::string::npos) return NewText("");
  // For "log*.txt" the prefix is "log" and the suffix ".txt"; the "*" itself is dropped.
  const std::string prefix = format.substr(0, star), suffix = format.substr(star + 1);
  if (suffix.find('*') != std::string::npos) return NewText("");
  // This restarts the thread's one sequence, so later draws on the same thread follow from this
  // seed too.
  SeedRandom(TickCount());
  const unsigned long n = static_cast<unsigned long>(NextRandom() % 10000);
  return NewText(CreateUniqueFile(folder + prefix, n, suffix));
}

DataValue* AppendTextToFileBody(DataValue** args, int argc) {
  std::string text, path;
  if (argc != 2 || !TextArg(args, argc, 0, text) || !PathArg(args, argc, 1, path)) return NewInt(0);
  PrepareDestination(path);
  const int fd = OpenWritableDenyWrite(path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) return NewInt(0);
  const bool ok = WriteAll(fd, text);
  // The close comes first in the test so that the descriptor is released even after a failed
  // write. An error reported only on closing also counts as failure.
  return Bool(close(fd) == 0 && ok);
}

DataValue* ParseTextFileBody(DataValue** args, int argc) {
  DataValue* result = NewEmpty(bt_array);
  std::string path, text;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return result;
  // Neither a missing file nor a read error is reported: the lines come from whatever was read,
  // possibly nothing.
  ReadWhole(path, text, nullptr);
  ForEachLine(text, [&](std::string_view line) { result->Add(DataValue(std::string(line))); });
  return result;
}

DataValue* ParseKeyValueFileBody(DataValue** args, int argc) {
  DataValue* result = NewEmpty(bt_map);
  std::string path, text;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return result;
  ReadWhole(path, text, nullptr);
  ForEachLine(text, [&](std::string_view line) {
    std::string key, value;
    if (ParseKeyValueLine(line, key, value)) result->SetAt(key.c_str(), DataValue(value));
  });
  return result;
}

DataValue* WriteKeyValueFileBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 2 || !PathArg(args, argc, 0, path) || !IsType(args, argc, 1, bt_map)) return NewInt(0);
  // The whole text is built before the file is opened, so the file is held only while it is
  // written.
  std::string text;
  POSITION pos = args[1]->GetStartPosition();
  while (pos) {
    std::string key, value;
    DataValue entry;
    args[1]->GetNextAssoc(pos, key, entry);
    // Values that are not strings are left out silently, and the function can still return 1.
    if (entry.GetBasicType() != bt_string || !entry.RetrieveValue(value)) continue;
    text += FormatKeyValueLine(key, value) + "\r\n";
  }
  PrepareDestination(path);
  const int fd = OpenWritableDenyWrite(path, O_WRONLY | O_CREAT);
  if (fd < 0) return NewInt(0);
  // Emptied only once the lock is ours, so that a reader never sees it half made.
  const bool ok = ftruncate(fd, 0) == 0 && WriteAll(fd, text);
  return Bool(close(fd) == 0 && ok);
}

DataValue* CreateDirectoryBody(DataValue** args, int argc) {
  std::string dir;
  if (argc != 1 || !PathArg(args, argc, 0, dir)) return NewInt(0);
  return Bool(CreateDirectoryTree(dir) && IsDirectoryPath(dir));
}

DataValue* FileSizeBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return NewInt(-1);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return NewInt(-1);
  // stat follows links, so a link gives its target's size. An empty file and a folder both give 0,
  // a missing path -1.
  return NewInt(S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size));
}

DataValue* IsDirectoryBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return nullptr;
  // A lone "/" is kept, since dropping it would leave an empty path.
  if (path.size() > 1) DropOneTrailingSlash(path);
  return Bool(IsDirectoryPath(path));
}

DataValue* FileStatsBody(DataValue** args, int argc) {
  DataValue* result = NewEmpty(bt_map);
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return result;
  // The path is used as a search, and only the first match is described.
  const std::vector<std::string> found = FindMatchingEntries(path);
  FileStatus status;
  if (found.empty() || !ReadFileStatus(found.front(), status)) return result;
  result->SetAt("attributes", DataValue(AttributeLetters(status.attributes)));
  result->SetAt("size", DataValue(status.size));
  result->SetAt("mtime", DataValue(status.mtime));
  result->SetAt("ctime", DataValue(status.ctime));
  result->SetAt("atime", DataValue(status.atime));
  return result;
}

DataValue* GetDiskFreeSpaceBody(DataValue** args, int argc) {
  std::string path;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return NewInt(-1);
  return NewInt(FreeBytes(path));
}

DataValue* ReadFileBody(DataValue** args, int argc) {
  std::string path, text;
  if (argc != 1 || !PathArg(args, argc, 0, path)) return NewText("");
  // Unlike the line readers, this function asks for read errors, so a partly read file is not
  // passed off as complete.
  bool read_failed = false;
  if (!ReadWhole(path, text, &read_failed)) return NewText("");
  // The engine turns this into a runtime error of the calling script.
  if (read_failed) throw std::runtime_error("Unable to read " + path + ": " + LastErrorText(true));
  return NewText(text);
}

DataValue* SetFileAttributesBody(DataValue** args, int argc) {
  std::string path, add, remove;
  if (argc != 3 || !PathArg(args, argc, 0, path) || !TextArg(args, argc, 1, add) ||
      !TextArg(args, argc, 2, remove))
    return NewInt(0);
  FileAttributes a;
  // The current attributes are the starting point, so those named in neither text keep their
  // values.
  if (!ReadFileAttributes(path, a)) return NewInt(0);
  auto apply = [&a](const std::string& letters, bool on) {
    for (char c : letters) {
      switch (c) {
        case 'a': case 'A': a.archive = on; break;
        case 'h': case 'H': a.hidden = on; break;
        case 'r': case 'R': a.read_only = on; break;
        case 's': case 'S': a.system = on; break;
        default: break;
      }
    }
  };
  // Removing comes first, so a letter in both texts ends up set: add "r" with remove "RH" leaves
  // read-only on and hidden off. Unknown letters are ignored.
  apply(remove, false);
  apply(add, true);
  return Bool(WriteFileAttributes(path, a));
}

}  // namespace tovra
