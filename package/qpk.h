// Path, number and time helpers of the package library. The exported C forms
// write into caller buffers of PKG_MAX_PATH bytes; the library itself uses the
// std::string forms in tovra::pkg. "\" and "/" both separate path components.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "package/pkg_types.h"

extern "C" {
const char* QPK_FilenameFromPath(const char* path);
const char* QPK_FileExtFromPath(const char* path);
int QPK_IsDots(const char* path);
void QPK_SplitFilepath(const char* path, char* dir, char* name);
char* QPK_MakeFilePath(char* out, const char* dir, const char* name);
char* QPK_MakeFilePath3(char* out, const char* a, const char* b, const char* c);
char* QPK_MakeRelativeFilePath(char* out, const char* dir, const char* name);
int QPK_GetVolumeFromPath(const char* path);
int QPK_CreateDirectoryTree(const char* path);
int QPK_GetUniqueFilePrefix(char* prefix);
unsigned QPK_PkgNoFromFilename(const char* name);

char* QPK_DWORDLONG2String(char* out, uint64_t value);
char* QPK_DWORDLONG2StringWithSuffix(char* out, uint64_t value, char unit);
uint64_t QPK_String2DWORDLONG(const char* text);

void QPK_Time_tToFiletime(QpkFileTime* out, int32_t t);
void QPK_PkgTime2Filetime(QpkFileTime* out, uint32_t low, uint32_t high);
int QPK_CompFileTime(QpkFileTime* a, QpkFileTime* b);
char* QPK_FileTimeToString(char* out, QpkFileTime* time);
}

namespace tovra::pkg {

inline bool IsSep(char c) { return c == '\\' || c == '/'; }

std::string_view FileNamePart(std::string_view path);
// Everything before the last separator, without it.
std::string_view DirectoryPart(std::string_view path);
// The text without the white space that MakeFilePath skips at the front of
// a name; a name is checked in this form, the form that is joined.
std::string_view SkipLeadingBlanks(std::string_view text);
// Empty or white space only: MakeFilePath joins no folder of this kind.
bool IsBlank(std::string_view text);
std::string MakeFilePath(std::string_view dir, std::string_view name);
std::string MakeRelativeFilePath(std::string_view dir, std::string_view name);
size_t VolumeLength(std::string_view path);
bool CreateDirectoryTree(const std::string& path);
// Appends a number to the prefix so that no file begins with the result.
bool UniqueFilePrefix(std::string& prefix);
unsigned PkgNoFromFilename(std::string_view name);
std::string U64ToString(uint64_t v);
// All-ones on bad text.
uint64_t StringToU64(const char* text);

uint64_t UnixToFiletime(int32_t t);
// A package time whose high dword is 0 and low dword is not holds a Unix time.
uint64_t PkgTimeToFiletime(uint64_t t);
std::string FileTimeToString(uint64_t t);

}  // namespace tovra::pkg
