// The station's registry: keys and typed values in a SQLite store, with the
// read rules that the station's Windows-born code expects.
//
//   RegKey key;
//   if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv") == ERROR_SUCCESS) {
//     std::string logFile;
//     if (key.QueryString("LogFile", logFile) == ERROR_SUCCESS) ...
//   }
//
// - Key paths use '\' between names. Key and value names compare without
//   regard to ASCII case and keep the spelling they were created with.
// - A key lies at most kRegMaxDepth levels below its store's top; a deeper
//   path is refused (ERROR_BADKEY), so that no walk over the tree can be made
//   to go deeper than that.
// - Values enumerate in creation order (overwriting keeps the place); subkeys
//   enumerate sorted by their upper-cased names. A key's values and its
//   subkeys are each read at once and kept with the open key until the store
//   is written (by any process), so that every step of a listing costs the
//   same, however many entries it has.
// - HKEY_LOCAL_MACHINE lives in MachineRegistryPath(), HKEY_CURRENT_USER in
//   UserRegistryPath(); HKEY_CLASSES_ROOT is HKLM "Software\Classes".
// - The machine store is its owner's to write and every user's to read, also
//   while no process has it open; the user store is its user's alone.
// - A store file is made whole before it takes its name, so one that is empty
//   or fails the integrity check made when a process opens it is damaged:
//   ERROR_BADDB, with RegLastErrorText() naming the file.
// - Every write is one transaction; several processes may use one store.
// - Results are Windows error codes; RegLastErrorText() tells, for the calling
//   thread, what went wrong with the store itself (corrupt, unreadable, busy).
// - A RegKey may be used from several threads; operations are serialised.
// - A store stays open in the process once used. A child made by fork
//   without exec cannot use a store its parent had open (ERROR_INVALID_HANDLE).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

using DWORD = std::uint32_t;
using LONG = std::int32_t;

// Results.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;     // key or value missing
inline constexpr LONG ERROR_ACCESS_DENIED = 5;      // store not writable; key has subkeys
inline constexpr LONG ERROR_INVALID_HANDLE = 6;     // the RegKey is not open
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87; // bad name, size or multi-string item
inline constexpr LONG ERROR_BAD_PATHNAME = 161;     // empty name inside a key path
inline constexpr LONG ERROR_MORE_DATA = 234;        // buffer too small; size tells what is needed
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;    // enumeration index past the end
inline constexpr LONG ERROR_BUSY = 170;             // store stayed locked past the busy timeout
inline constexpr LONG ERROR_BADDB = 1009;           // store file corrupt or not a registry store
inline constexpr LONG ERROR_BADKEY = 1010;          // key path deeper than kRegMaxDepth
inline constexpr LONG ERROR_CANTOPEN = 1011;        // store file cannot be opened or created
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;     // the open key was deleted meanwhile
inline constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630; // typed read of a value of another type

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// Longest key name (one path element) and value name, in bytes.
inline constexpr std::size_t kRegMaxKeyName = 255;
inline constexpr std::size_t kRegMaxValueName = 16383;
// Deepest key below a store's top, in levels (as on the platform the station
// comes from).
inline constexpr std::size_t kRegMaxDepth = 512;

enum class RegRoot { LocalMachine, CurrentUser, ClassesRoot };
inline constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;
inline constexpr RegRoot HKEY_CLASSES_ROOT = RegRoot::ClassesRoot;

struct RegKeyInfo {
  DWORD subKeys = 0;
  DWORD maxSubKeyLen = 0;    // longest subkey name, bytes without the NUL
  DWORD values = 0;
  DWORD maxValueNameLen = 0; // longest value name, bytes without the NUL
  DWORD maxValueLen = 0;     // longest value data, bytes
};

class RegStore;

// A key's values or subkeys as one read of the store saw them, kept with the
// open key for its enumerations by index.
struct RegListing;

class RegKey {
 public:
  RegKey() = default;
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  // Opens an existing key; ERROR_FILE_NOT_FOUND when it (or the store) is missing.
  // An empty path opens the root itself.
  LONG Open(RegRoot root, std::string_view path);
  LONG Open(const RegKey& parent, std::string_view path);
  // Opens the key, creating it and its missing parents; *created tells which.
  LONG Create(RegRoot root, std::string_view path, bool* created = nullptr);
  LONG Create(const RegKey& parent, std::string_view path, bool* created = nullptr);
  void Close();
  bool IsOpen() const { return store_ != nullptr; }

  // The Windows query: with data null only *type and *size are answered; with
  // *size below the value's length ERROR_MORE_DATA, *size set to that length
  // and nothing copied. type and size may be null when not wanted (data
  // non-null needs size).
  LONG QueryValue(std::string_view name, DWORD* type, void* data, DWORD* size) const;
  // Typed reads: ERROR_UNSUPPORTED_TYPE when the value has another type.
  // Strings end at their first NUL; a REG_DWORD must be exactly 4 bytes.
  LONG QueryString(std::string_view name, std::string& out) const;        // REG_SZ
  LONG QueryExpandString(std::string_view name, std::string& out) const;  // REG_EXPAND_SZ, unexpanded
  LONG QueryDword(std::string_view name, DWORD& out) const;
  LONG QueryMultiString(std::string_view name, std::vector<std::string>& out) const;
  LONG QueryBinary(std::string_view name, std::vector<std::uint8_t>& out) const; // any type's bytes

  // Stores exactly the bytes given.
  LONG SetValue(std::string_view name, DWORD type, const void* data, DWORD size);
  // Stores the text and its NUL (type REG_SZ or REG_EXPAND_SZ).
  LONG SetString(std::string_view name, std::string_view value, DWORD type = REG_SZ);
  LONG SetDword(std::string_view name, DWORD value);
  // Each item with its NUL, then one more NUL; an empty item cannot be
  // stored in this form and answers ERROR_INVALID_PARAMETER.
  LONG SetMultiString(std::string_view name, const std::vector<std::string>& items);
  LONG DeleteValue(std::string_view name);

  // Deletes a subkey that has no subkeys of its own (else ERROR_ACCESS_DENIED).
  LONG DeleteKey(std::string_view subkey);
  // Deletes a subkey with everything below it.
  LONG DeleteTree(std::string_view subkey);

  // Enumeration by index; ERROR_NO_MORE_ITEMS past the end.
  LONG EnumValue(DWORD index, std::string& name, DWORD* type = nullptr,
                 std::vector<std::uint8_t>* data = nullptr) const;
  // Bounded form: *nameLen holds the buffer size in bytes and gets the name's
  // length without the NUL; data/dataLen as in QueryValue. A name or data that
  // does not fit answers ERROR_MORE_DATA.
  LONG EnumValue(DWORD index, char* name, DWORD* nameLen, DWORD* type, void* data,
                 DWORD* dataLen) const;
  LONG EnumKey(DWORD index, std::string& name) const;
  LONG EnumKey(DWORD index, char* name, DWORD* nameLen) const;
  LONG QueryInfo(RegKeyInfo& info) const;

 private:
  LONG OpenAt(std::shared_ptr<RegStore> store, std::int64_t base, std::size_t baseDepth,
              std::string_view path, bool create, bool* created);
  // The value's bytes when its type is want (any type for REG_NONE).
  LONG ReadAs(std::string_view name, DWORD want, std::vector<std::uint8_t>& out) const;

  std::shared_ptr<RegStore> store_;
  std::int64_t id_ = 0;
  std::size_t depth_ = 0;  // levels below the store's top
  // Guarded by the store's lock, as every operation is.
  mutable std::shared_ptr<RegListing> values_;
  mutable std::shared_ptr<RegListing> keys_;
};

// What went wrong with the store in the calling thread's last failed
// operation ("" after a plain not-found or a success).
std::string RegLastErrorText();
// A short fixed text for a result code.
const char* RegResultText(LONG code);

// Runs several operations on one root's store as one transaction: either all
// writes land or none, and reads see one moment of the store. Operations of
// this thread on that store join it; other threads of the process wait for
// it. Commit() answers the result; without it the writes are rolled back.
// A reading transaction (write false) needs no write access to the store and
// is for reads only.
class RegTransaction {
 public:
  explicit RegTransaction(RegRoot root, bool write = true);
  ~RegTransaction();
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;
  // ERROR_SUCCESS once the transaction has begun.
  LONG Status() const { return status_; }
  LONG Commit();

 private:
  std::shared_ptr<RegStore> store_;
  LONG status_;
  bool open_ = false;
};

}  // namespace tovra
