// The exported functions that do whole package jobs in one call.
#pragma once

#include <cstdint>

#include "package/extra_info.h"
#include "package/pkg_types.h"

// Options of Add2Pkg.
enum : uint32_t {
  PKG_OPT_STRIP_PATH = 0x2,
  PKG_OPT_RECURSE = 0x100,
  PKG_OPT_OMIT_DIRECTORIES = 0x200,
};

// Flags of ListPkg and ExtractFromPkg.
enum : uint32_t {
  PKG_EXTRACT_TAKE_OUT = 0x1,
  PKG_EXTRACT_STRIP_PATH = 0x2,
  PKG_MATCH_WHOLE_NAME = 0x100,
  PKG_SALVAGE = 0x400,
};

// Edit options of RebuildPkg.
enum : uint32_t { PKG_EDIT_COPY = 0, PKG_EDIT_DROP = 1, PKG_EDIT_REFRESH = 2, PKG_EDIT_REPLACE = 3 };

// One record of a file list; a list ends at a record whose path is none.
struct PkgFileEntry {
  const char* path;        // path or pattern relative to the base directory
  const char* comment;     // for the entries it adds, or none
  uint32_t flags;          // PKG_ENTRY_COMPRESSED, PKG_ENTRY_AUTOSCRIPT, PKG_ENTRY_MAINFILE
  uint32_t options;        // AddFile options (bit 0: wrap)
  uint32_t edit;           // edit option for RebuildPkg
  ExtraInfoNode* extra;    // extra information for the entries it adds, or none
  void* unused;
};

struct PkgParams {
  int create;                    // non-zero: a new package replaces the file
  const char* path;
  const char* splitSize;         // text; none or empty = 0
  const char* splitOnEntrySize;  // text; none or empty = not set
  PkgFileEntry* files;           // advanced past the records processed
  uint32_t options;
  const char* baseDir;
  const char* prefix;            // put before every entry name
  const char* name;
  const char* comment;
  ExtraInfoNode* extra;
  const char* mainFile;
  const char* autoScript;
  PkgMessageCallback error;
  PkgMessageCallback message;
  unsigned partCount;            // out
  char* fileName;                // out, PKG_MAX_PATH bytes, or none
};

extern "C" {
int Add2Pkg(PkgParams* params);
int SetPackageInfo(PkgParams* params);
int ListPkg(const char* path, PkgFileEntry* filter, uint32_t flags, PkgMessageCallback out, PkgMessageCallback err);
PkgFileEntry* IsFileInList(const char* name, PkgFileEntry* list, int whole);
int ExtractFromPkg(const char* path, PkgFileEntry* filter, const char* destination, int mode, uint32_t flags,
                   PkgMessageCallback callback);
int RebuildPkg(const char* path, PkgFileEntry* list, int whole, const char* split_size,
               const char* split_on_entry_size, unsigned* out_parts, char* out_name, PkgMessageCallback callback);
int DeleteFromPkg(const char* path, PkgFileEntry* list, int whole, unsigned* out_parts, char* out_name,
                  PkgMessageCallback callback);
int DeletePkg(const char* base, const char* extension, unsigned count, PkgMessageCallback callback);
int RenamePkg(const char* old_base, const char* old_extension, const char* new_base, const char* new_extension,
              unsigned count, PkgMessageCallback callback);
int GetPkgErrorMsg(int code, char* buffer, unsigned size);
void GetPkgLibraryVersion(char* buffer);
}
