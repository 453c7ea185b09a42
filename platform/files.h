// Files and folders on POSIX with the behaviour scripts expect of them: a file
// whose write bits are all clear is read-only and refused deletion (also to
// root), walks never follow symbolic links, a copy never truncates its own
// source, and nothing waits on a FIFO, a device or another process's lock.
//
// Share modes are advisory flock locks. A lock that conflicts fails at once
// with kSharingViolation, as a share mode that conflicts does on the platform
// the station comes from, so that no local user can stall the station by
// holding a lock.
//
// The wild cards of a file search (WildcardMatch) are the Windows ones: "*"
// and "?" only, "*.*" every name, and case counts as it does in POSIX names.
// They have no sets, unlike the script's pattern matching
// (script/builtins/pattern_match.h) and the package file lists
// (package/wildcard.h), because "[" is an ordinary character in a file name.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tovra {

// errno of an open refused because another holds the file in a conflicting
// share mode.
inline constexpr int kSharingViolation = EBUSY;

// Windows-form separators from scripts and configuration: every "\" becomes "/".
std::string ToSlashes(std::string path);

// Length of the volume part of a full path: "/" of an absolute path, "//server/"
// or "//server/share/" of a network path, nothing of a relative one.
size_t VolumePartLength(const std::string& path);

// Something exists at the path (a symbolic link counts, dangling or not).
bool PathExists(const std::string& path);
// The path names a folder (a link to a folder counts).
bool IsDirectoryPath(const std::string& path);
// No write bit set: the file counts as read-only.
bool IsReadOnlyMode(mode_t mode);

// The path is no longer than the system lets a path be (PATH_MAX with its
// terminating zero); a longer one names nothing.
bool FitsPathLimit(std::string_view path);

// Creates every missing folder of the path with the given mode. False when a
// level cannot be made or exists as something other than a folder, or when the
// path is longer than the system allows.
bool CreateDirectoryTree(const std::string& path, mode_t mode = 0777);

// Deletes a folder with everything below it. Symbolic links inside are removed,
// never followed; read-only files stay (with their folders) and make the answer
// false, but do not stop the rest from being deleted.
bool DeleteDirectoryTree(const std::string& path);

// Deletes one entry that is not a folder; a read-only file is refused (EACCES).
bool DeleteFileEntry(const std::string& path);

// open(2) for writing that refuses an existing read-only file (EACCES), as
// the write bits would for anyone but root, and anything but a regular file
// (EINVAL).
int OpenWritable(const std::string& path, int flags, mode_t mode = 0666);
// Opens a regular file for reading; a folder (EISDIR) or anything else
// (EINVAL) is refused without waiting for it.
int OpenReadable(const std::string& path);

// The same two in the share mode that denies others writing, held until the
// descriptor's last close: readers share the file, while a writer conflicts
// with every other open in that mode (a shared or an exclusive lock).
// kSharingViolation when another open of the file holds a conflicting one.
int OpenReadableDenyWrite(const std::string& path);
int OpenWritableDenyWrite(const std::string& path, int flags, mode_t mode = 0666);

// Copies a file, replacing an existing destination, with its mode, attributes
// and last-write time. Refused when both name the same file (EINVAL) and when
// the destination is read-only (EACCES).
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Moves or renames a file or folder; fails (EEXIST) when the destination
// exists. A file moves across file systems by a copy under a hidden name
// beside the destination, renamed into place, and delete: a failed copy
// leaves nothing at the destination.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// Moves the regular file `from` to `name` inside the open folder `dir` (one
// opened with OpenFolderBelow, platform/folder_below.h, so that no link on
// the way redirects it). What stands under the name is replaced only when it
// is a plain file that is not read-only: anything else (a link, a folder)
// fails with EEXIST, a read-only file with EACCES. Across file systems the
// file is copied through `dir` under a hidden name, renamed into place and
// then deleted: a failed copy leaves nothing under the name.
bool MoveFileIntoFolder(const std::string& from, int dir, const std::string& name);

// The folder a received file lands in, opened so that nothing below
// `receive_folder` (the receive folder that holds the local path) is followed when it is a
// link, missing folders made (folder_below.h); in `name` the file's
// name in it. The receive folder itself is the operator's and is made as
// named, and so is the whole folder of a path below no receive folder
// (receive_folder empty). -1 with errno set: ENOTDIR when a folder on the
// way is a link or no folder.
int OpenDestination(const std::string& receive_folder, const std::string& local_path, std::string& name);

struct DirEntry {
  std::string name;
  bool is_directory;  // the entry itself; a link to a folder is not one
};
// The entries of a folder except "." and "..", in the order the file system
// lists them; false when the folder cannot be read.
bool ListDirectory(const std::string& dir, std::vector<DirEntry>& entries);

// Windows wild cards within one name: "*" any run, "?" any one character;
// "*.*" matches every name, also those without a dot.
bool WildcardMatch(const std::string& pattern, const std::string& name);
// The entries of the folder part that match the last component of the path
// (wild cards allowed there), as full paths, in listing order.
std::vector<std::string> FindMatchingEntries(const std::string& path);

// The folder for temporary files: $TMPDIR, else /tmp.
std::string TemporaryFolder();

// Creates a new empty file named head + n + tail, exclusively, counting n up
// past names that are taken; the name made, or empty on another failure.
std::string CreateUniqueFile(const std::string& head, unsigned long n, const std::string& tail);
// The same, answering the new file open for writing (or -1) and its name.
// Whatever is already at a name, a symbolic link too, is never opened. The
// file gets mode as the umask narrows it.
int OpenUniqueFile(const std::string& head, unsigned long n, const std::string& tail, mode_t mode,
                   std::string& name);
// A start for n that others cannot guess.
unsigned long UnguessableNumber();

// Bytes available to the caller on the file system holding the path; -1 on failure.
std::int64_t FreeBytes(const std::string& path);
// The same for the file system holding the open file fd.
std::int64_t FreeBytes(int fd);

}  // namespace tovra
