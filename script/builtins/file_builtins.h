// Bodies of the built-in functions for files and folders. Paths from scripts
// may use "\" or "/"; both name the same path.
#pragma once

// Each function takes the script's arguments as an array with its count and returns a result
// object for the caller. Null is a possible answer for some of them, such as the existence test,
// copy, move, delete and the folder listings, so a caller must check before using it. Reading a
// whole file can also throw, when the file opens but a read fails.
class DataValue;

namespace tovra {

DataValue* FileExistsBody(DataValue** args, int argc);
DataValue* CopyFileBody(DataValue** args, int argc);
DataValue* MoveFileBody(DataValue** args, int argc);
DataValue* DeleteFileBody(DataValue** args, int argc);
DataValue* FilesInDirectoryBody(DataValue** args, int argc);
DataValue* FilenameFromPathBody(DataValue** args, int argc);
DataValue* DirectoryFromPathBody(DataValue** args, int argc);
DataValue* EnumerateSubtreeBody(DataValue** args, int argc);
DataValue* CreateTemporaryFileBody(DataValue** args, int argc);
DataValue* AppendTextToFileBody(DataValue** args, int argc);
DataValue* ParseTextFileBody(DataValue** args, int argc);
DataValue* ParseKeyValueFileBody(DataValue** args, int argc);
DataValue* WriteKeyValueFileBody(DataValue** args, int argc);
DataValue* CreateDirectoryBody(DataValue** args, int argc);
DataValue* FileSizeBody(DataValue** args, int argc);
DataValue* IsDirectoryBody(DataValue** args, int argc);
DataValue* FileStatsBody(DataValue** args, int argc);
DataValue* GetDiskFreeSpaceBody(DataValue** args, int argc);
DataValue* ReadFileBody(DataValue** args, int argc);
DataValue* SetFileAttributesBody(DataValue** args, int argc);

}  // namespace tovra
