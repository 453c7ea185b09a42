/*
 * Implements a tree of keys and typed values on the SQL tables keys and vals, answering with
 * Windows result codes. A RegKey holds a shared store, the row id of its key and the key's depth.
 * Its operations run their statements inside the store's Run, or Peek for listings, and a row
 * deleted through another handle shows up as ERROR_KEY_DELETED. Opening and creating walk a path
 * name by name from a base key, and enumeration reads a whole listing once and serves later
 * indexes from it.
 */
#include "platform/registry.h"

#include "platform/ascii_case.h"
#include "platform/registry_store.h"

#include <cstring>
#include <functional>

namespace tovra {
namespace {

// Names compare as Windows compares them: by their AsciiUpper form, kept in
// the "fold" columns, which also gives the subkey enumeration order.

// Splits a key path at '\'. One trailing '\' is tolerated; an empty name
// elsewhere is not. depth is the level the path starts at; a path that would
// reach below kRegMaxDepth is refused before it is read further.
LONG SplitPath(std::string_view path, std::size_t depth, std::vector<std::string_view>& names) {
  // Only one is removed: "a\" becomes "a", but "a\\" leaves "a\", whose second name is empty and
  // gives ERROR_BAD_PATHNAME. A lone "\" becomes the empty path, which means the base key itself.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  for (;;) {
    std::size_t sep = path.find('\\');
    std::string_view name = path.substr(0, sep);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > kRegMaxKeyName) return ERROR_INVALID_PARAMETER;
    // names.size() counts the levels already taken, so from depth 510 two more names pass and a
    // third meets 510 + 2 >= 512.
    if (depth + names.size() >= kRegMaxDepth) return ERROR_BADKEY;
    // The names are views into path, whose text must outlive them.
    names.push_back(name);
    if (sep == std::string_view::npos) return ERROR_SUCCESS;
    path.remove_prefix(sep + 1);
  }
}

// Leaves out the separator when either side is empty, as a leading one would make SplitPath see an
// empty name.
std::string JoinPath(const std::string& base, std::string_view path) {
  if (base.empty()) return std::string(path);
  if (path.empty()) return base;
  return base + "\\" + std::string(path);
}

// The child of parent with this name, or 0.
std::int64_t FindChild(RegStore& s, std::int64_t parent, std::string_view name) {
  RegStmt q(s, "SELECT id FROM keys WHERE parent=? AND fold=?");
  q.Bind(1, parent).BindText(2, AsciiUpper(name));
  return q.Step() ? q.Int(0) : 0;
}

bool KeyExists(RegStore& s, std::int64_t id) {
  RegStmt q(s, "SELECT 1 FROM keys WHERE id=?");
  q.Bind(1, id);
  return q.Step();
}

// Resolves path below base (at depth); ERROR_FILE_NOT_FOUND when a key on the way is missing.
LONG Resolve(RegStore& s, std::int64_t base, std::size_t depth, std::string_view path, std::int64_t& id) {
  std::vector<std::string_view> names;
  if (LONG r = SplitPath(path, depth, names); r != ERROR_SUCCESS) return r;
  // Checked first so that a deleted base answers ERROR_KEY_DELETED instead of looking like a
  // missing child. An empty path stops here with the base as the result.
  if (!KeyExists(s, base)) return ERROR_KEY_DELETED;
  id = base;
  for (std::string_view n : names) {
    id = FindChild(s, id, n);
    if (id == 0) return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

LONG CheckValueName(std::string_view name) {
  return name.size() > kRegMaxValueName ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// One value's type and bytes.
struct Value {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// Whether a key that showed nothing is empty or gone.
LONG Nothing(RegStore& s, std::int64_t key, LONG empty) {
  return KeyExists(s, key) ? empty : ERROR_KEY_DELETED;
}

// The key is looked up only when no value row is found, so a successful read needs one query. This
// relies on deletion removing a key's values along with the key; a row left behind would still be
// answered.
LONG ReadValue(RegStore& s, std::int64_t key, std::string_view name, Value& v) {
  if (LONG r = CheckValueName(name); r != ERROR_SUCCESS) return r;
  RegStmt q(s, "SELECT type, data FROM vals WHERE key=? AND fold=?");
  q.Bind(1, key).BindText(2, AsciiUpper(name));
  if (!q.Step()) return Nothing(s, key, ERROR_FILE_NOT_FOUND);
  v.type = static_cast<DWORD>(q.Int(0));
  auto* p = static_cast<const std::uint8_t*>(q.Blob(1));
  v.data.assign(p, p + q.Bytes(1));
  return ERROR_SUCCESS;
}

// The Windows rule for handing bytes to a caller's buffer.
LONG CopyOut(const std::vector<std::uint8_t>& bytes, void* data, DWORD* size) {
  // With data null only the length is reported. A buffer too small stays untouched: for a value of
  // 10 bytes and *size 4, *size becomes 10 and the answer is ERROR_MORE_DATA. An empty value
  // succeeds with *size 0.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(bytes.size());
  if (data && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (data && need) std::memcpy(data, bytes.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

// The bounded-name rule of the enumerations: the name must fit with its NUL.
LONG CopyName(const std::string& n, char* name, DWORD* nameLen) {
  // *nameLen counts the NUL on the way in but not on the way out: "abc" needs 4 and returns 3.
  // Unlike CopyOut, a name that does not fit leaves *nameLen as it was, so the caller does not
  // learn the size from it.
  if (n.size() + 1 > *nameLen) return ERROR_MORE_DATA;
  std::memcpy(name, n.c_str(), n.size() + 1);
  *nameLen = static_cast<DWORD>(n.size());
  return ERROR_SUCCESS;
}

// Stored text normally ends in a NUL but may come without one, in which case all bytes are taken.
std::string UpToNul(const std::vector<std::uint8_t>& d) {
  std::string s(d.begin(), d.end());
  std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

}  // namespace

// What an enumeration hands out of one entry.
struct RegListing {
  struct Entry {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
  };
  RegSeen seen;  // the store's state the entries were read at, and its file mark
  bool gone = false;  // the key had been deleted
  std::vector<Entry> entries;
};

namespace {

// The entry at index of a key's listing. The whole listing is read in one
// transaction and kept while the store is unchanged, so that each step by
// index costs a look at the store's state, however long the listing is: a
// look at the file's mark while it shows no other writer, else a read of the
// state. sql takes ?1 the owner and selects name, then type and data for
// values.
LONG ListingEntry(RegStore& s, std::shared_ptr<RegListing>& cache, std::int64_t owner, DWORD index,
                  const char* sql, bool values, const std::function<void(const RegListing::Entry&)>& take) {
  return s.Peek(cache ? &cache->seen : nullptr, [&](const RegSeen& now) -> LONG {
    if (cache && cache->seen.stamp == now.stamp) {
      // The listing is still right although the file's mark may have moved; taking the new mark
      // lets the next step compare against it.
      cache->seen.mark = now.mark;
    } else {
      auto fresh = std::make_shared<RegListing>();
      // The mark was read before the state that the listing is read at.
      fresh->seen.mark = now.mark;
      // The stamp, the key's existence and the rows are read in one transaction, so they describe
      // the same state. Read apart, a change between them could tie old rows to a new stamp.
      LONG r = s.Run(false, [&]() -> LONG {
        fresh->seen.stamp = s.Stamp();
        fresh->gone = !KeyExists(s, owner);
        RegStmt q(s, sql);
        q.Bind(1, owner);
        while (q.Step()) {
          RegListing::Entry& e = fresh->entries.emplace_back();
          e.name = q.Text(0);
          if (values) {
            e.type = static_cast<DWORD>(q.Int(1));
            auto* p = static_cast<const std::uint8_t*>(q.Blob(2));
            e.data.assign(p, p + q.Bytes(2));
          }
        }
        return ERROR_SUCCESS;
      });
      if (r != ERROR_SUCCESS) return r;
      // Replaced only after a complete read; a failed one leaves the former listing in place.
      cache = std::move(fresh);
    }
    // A deleted key is told apart from an empty one, which answers ERROR_NO_MORE_ITEMS at index 0.
    if (cache->gone) return ERROR_KEY_DELETED;
    if (index >= cache->entries.size()) return ERROR_NO_MORE_ITEMS;
    take(cache->entries[index]);
    return ERROR_SUCCESS;
  });
}

}  // namespace

RegKey::RegKey(RegKey&& other) noexcept { *this = std::move(other); }

// The cached listings move along because they describe the same key id. Close then clears the
// source's id and depth, which are plain numbers that a move leaves behind.
RegKey& RegKey::operator=(RegKey&& other) noexcept {
  if (this != &other) {
    store_ = std::move(other.store_);
    id_ = other.id_;
    depth_ = other.depth_;
    values_ = std::move(other.values_);
    keys_ = std::move(other.keys_);
    other.Close();
  }
  return *this;
}

RegKey::~RegKey() = default;

// The listings go too, as they would otherwise answer for the old key after the object is opened
// on another one.
void RegKey::Close() {
  store_.reset();
  id_ = 0;
  depth_ = 0;
  values_.reset();
  keys_.reset();
}

// Walks path from the row base and, when create is set, inserts each missing level under the one
// before. With "A" present, creating "A\B\C" adds B under A and C under B, and reports created.
// The members are assigned only after Run succeeds, so a failed call leaves the key closed, as the
// callers have closed it before.
LONG RegKey::OpenAt(std::shared_ptr<RegStore> store, std::int64_t base, std::size_t baseDepth,
                    std::string_view path, bool create, bool* created) {
  std::int64_t id = 0;
  bool made = false;
  std::vector<std::string_view> names;
  // Only a creating walk asks for a writing transaction; search and inserts share it, so no other
  // writer can add the same name in between.
  LONG r = store->Run(create, [&]() -> LONG {
    // depth_ is computed from names.size() below, so names left from an earlier run of this
    // function would make it too large.
    names.clear();
    if (LONG e = SplitPath(path, baseDepth, names); e != ERROR_SUCCESS) return e;
    if (!KeyExists(*store, base)) return ERROR_KEY_DELETED;
    id = base;
    for (std::string_view n : names) {
      std::int64_t child = FindChild(*store, id, n);
      if (child == 0) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        RegStmt ins(*store, "INSERT INTO keys(parent, name, fold) VALUES(?,?,?)");
        // name keeps the caller's spelling for enumeration, while fold is the form that lookups
        // compare.
        ins.Bind(1, id).BindText(2, n).BindText(3, AsciiUpper(n));
        ins.Step();
        child = store->LastRowId();
        made = true;
      }
      id = child;
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  store_ = std::move(store);
  id_ = id;
  // Relative opens start counting from this depth, which keeps the limit on the whole path and not
  // just on the part given.
  depth_ = baseDepth + names.size();
  if (created) *created = made;
  return ERROR_SUCCESS;
}

LONG RegKey::Open(RegRoot root, std::string_view path) {
  Close();
  std::shared_ptr<RegStore> store;
  std::string base;
  if (LONG r = RegStore::ForRoot(root, false, store, base); r != ERROR_SUCCESS) return r;
  // The root may lie below the store's top key. Its own names are joined in front and walked from
  // depth 0, so they count towards the depth limit as well.
  std::string full = JoinPath(base, path);
  return OpenAt(std::move(store), RegStore::kTopKey, 0, full, false, nullptr);
}

LONG RegKey::Open(const RegKey& parent, std::string_view path) {
  if (!parent.IsOpen()) return ERROR_INVALID_HANDLE;
  // parent may be this very object, as in key.Open(key, "Sub"), so its store, id and depth are
  // copied before Close clears them. A parent that is not open is refused earlier, with this key
  // left as it was.
  std::shared_ptr<RegStore> store = parent.store_;
  std::int64_t base = parent.id_;
  std::size_t depth = parent.depth_;
  Close();
  return OpenAt(std::move(store), base, depth, path, false, nullptr);
}

LONG RegKey::Create(RegRoot root, std::string_view path, bool* created) {
  Close();
  std::shared_ptr<RegStore> store;
  std::string base;
  // Passes true where Open passes false, since the walk that follows may write to the store.
  if (LONG r = RegStore::ForRoot(root, true, store, base); r != ERROR_SUCCESS) return r;
  std::string full = JoinPath(base, path);
  return OpenAt(std::move(store), RegStore::kTopKey, 0, full, true, created);
}

LONG RegKey::Create(const RegKey& parent, std::string_view path, bool* created) {
  if (!parent.IsOpen()) return ERROR_INVALID_HANDLE;
  // Copied before Close for the same reason as in the relative Open: creating below oneself must
  // work.
  std::shared_ptr<RegStore> store = parent.store_;
  std::int64_t base = parent.id_;
  std::size_t depth = parent.depth_;
  Close();
  return OpenAt(std::move(store), base, depth, path, true, created);
}

LONG RegKey::QueryValue(std::string_view name, DWORD* type, void* data, DWORD* size) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  Value v;
  LONG r = store_->Run(false, [&] { return ReadValue(*store_, id_, name, v); });
  if (r != ERROR_SUCCESS) return r;
  // Set before the bytes are copied, so the caller learns the type even when the buffer is too
  // small.
  if (type) *type = v.type;
  return CopyOut(v.data, data, size);
}

LONG RegKey::ReadAs(std::string_view name, DWORD want, std::vector<std::uint8_t>& out) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  Value v;
  LONG r = store_->Run(false, [&] { return ReadValue(*store_, id_, name, v); });
  if (r != ERROR_SUCCESS) return r;
  // REG_NONE as want accepts every type. On a mismatch out keeps its former content.
  if (want != REG_NONE && v.type != want) return ERROR_UNSUPPORTED_TYPE;
  out = std::move(v.data);
  return ERROR_SUCCESS;
}

// Accepts REG_SZ alone; a REG_EXPAND_SZ value answers ERROR_UNSUPPORTED_TYPE here. The text ends
// at its first NUL, and out changes only on success.
LONG RegKey::QueryString(std::string_view name, std::string& out) const {
  std::vector<std::uint8_t> d;
  LONG r = ReadAs(name, REG_SZ, d);
  if (r == ERROR_SUCCESS) out = UpToNul(d);
  return r;
}

// The text comes back as stored: references to environment variables in it are not replaced.
LONG RegKey::QueryExpandString(std::string_view name, std::string& out) const {
  std::vector<std::uint8_t> d;
  LONG r = ReadAs(name, REG_EXPAND_SZ, d);
  if (r == ERROR_SUCCESS) out = UpToNul(d);
  return r;
}

LONG RegKey::QueryDword(std::string_view name, DWORD& out) const {
  std::vector<std::uint8_t> d;
  LONG r = ReadAs(name, REG_DWORD, d);
  if (r != ERROR_SUCCESS) return r;
  // The type alone does not fix the length, because SetValue stores whatever size it is given
  // under any type.
  if (d.size() != 4) return ERROR_UNSUPPORTED_TYPE;
  // Lowest byte first, whatever the machine's byte order: 34 12 00 00 reads as 0x1234, the reverse
  // of SetDword.
  out = static_cast<DWORD>(d[0]) | static_cast<DWORD>(d[1]) << 8 | static_cast<DWORD>(d[2]) << 16 |
        static_cast<DWORD>(d[3]) << 24;
  return ERROR_SUCCESS;
}

LONG RegKey::QueryMultiString(std::string_view name, std::vector<std::string>& out) const {
  std::vector<std::uint8_t> d;
  LONG r = ReadAs(name, REG_MULTI_SZ, d);
  if (r != ERROR_SUCCESS) return r;
  out.clear();
  std::size_t i = 0;
  // The bytes "ab\0c\0\0" give "ab" from 0 to 2 and "c" from 3 to 4, then an empty item at 5 stops
  // the loop. Data without its closing NULs is read to the end instead of being refused.
  while (i < d.size()) {
    std::size_t end = i;
    while (end < d.size() && d[end] != 0) ++end;
    if (end == i) break;  // the empty item ends the list
    out.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(end));
    i = end + 1;
  }
  return ERROR_SUCCESS;
}

// Despite its name it returns the raw bytes of a value of any type, closing NULs included.
LONG RegKey::QueryBinary(std::string_view name, std::vector<std::uint8_t>& out) const {
  return ReadAs(name, REG_NONE, out);
}

LONG RegKey::SetValue(std::string_view name, DWORD type, const void* data, DWORD size) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  if (LONG r = CheckValueName(name); r != ERROR_SUCCESS) return r;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return store_->Run(true, [&]() -> LONG {
    // Without this test a handle to a deleted key could store a value under an id that has no key
    // row.
    if (!KeyExists(*store_, id_)) return ERROR_KEY_DELETED;
    std::string fold = AsciiUpper(name);
    // An existing value keeps its place and its spelling.
    RegStmt upd(*store_, "UPDATE vals SET type=?, data=? WHERE key=? AND fold=?");
    upd.Bind(1, type).BindBlob(2, data, size).Bind(3, id_).BindText(4, fold);
    upd.Step();
    // No changed row means that the name is new. Both statements run in one writing transaction,
    // so the value cannot appear between them.
    if (store_->Changes() > 0) return ERROR_SUCCESS;
    // seq is one above the key's highest, so values enumerate in the order they were added: after
    // 1, 2 and 5 comes 6, and the first value of a key gets 1.
    RegStmt ins(*store_,
                "INSERT INTO vals(key, seq, name, fold, type, data) VALUES(?1,"
                " (SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key=?1), ?2, ?3, ?4, ?5)");
    ins.Bind(1, id_).BindText(2, name).BindText(3, fold).Bind(4, type).BindBlob(5, data, size);
    ins.Step();
    return ERROR_SUCCESS;
  });
}

LONG RegKey::SetString(std::string_view name, std::string_view value, DWORD type) {
  std::string bytes(value);
  // The NUL is stored and counted in the size, so an empty string takes one byte.
  bytes.push_back('\0');
  return SetValue(name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LONG RegKey::SetDword(std::string_view name, DWORD value) {
  // Split by shifts so that the stored order does not depend on the machine; QueryDword expects
  // exactly these four bytes.
  std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return SetValue(name, REG_DWORD, b, 4);
}

LONG RegKey::SetMultiString(std::string_view name, const std::vector<std::string>& items) {
  std::string bytes;
  for (const std::string& item : items) {
    // An empty item would read back as the end of the list, and a NUL inside one would split it in
    // two. The check comes before SetValue, so a bad item leaves the stored value alone.
    if (item.empty() || item.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
    bytes += item;
    bytes.push_back('\0');
  }
  // The extra NUL is the empty item that ends the list. A list with no items is stored as this one
  // byte.
  bytes.push_back('\0');
  return SetValue(name, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LONG RegKey::DeleteValue(std::string_view name) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  if (LONG r = CheckValueName(name); r != ERROR_SUCCESS) return r;
  return store_->Run(true, [&]() -> LONG {
    if (!KeyExists(*store_, id_)) return ERROR_KEY_DELETED;
    RegStmt del(*store_, "DELETE FROM vals WHERE key=? AND fold=?");
    del.Bind(1, id_).BindText(2, AsciiUpper(name));
    del.Step();
    // The key is known to exist at this point, so no deleted row can only mean that the value was
    // not there.
    return store_->Changes() > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

namespace {

// Deletes the key that subkey leads to, with its values; with tree set, everything below it as
// well. The path is split here to refuse bad or empty ones before a writing transaction starts,
// and Resolve splits it again inside to find the row.
LONG DeleteSubkey(const std::shared_ptr<RegStore>& store, std::int64_t base, std::size_t depth,
                  std::string_view subkey, bool tree) {
  if (!store) return ERROR_INVALID_HANDLE;
  std::vector<std::string_view> names;
  if (LONG r = SplitPath(subkey, depth, names); r != ERROR_SUCCESS) return r;
  if (names.empty()) return ERROR_INVALID_PARAMETER;  // a key does not delete itself
  return store->Run(true, [&]() -> LONG {
    std::int64_t id = 0;
    if (LONG r = Resolve(*store, base, depth, subkey, id); r != ERROR_SUCCESS) return r;
    // Without tree a key that has subkeys is refused, since its children would lose their parent
    // row. Its values do not prevent the deletion.
    if (!tree) {
      RegStmt kids(*store, "SELECT 1 FROM keys WHERE parent=?");
      kids.Bind(1, id);
      if (kids.Step()) return ERROR_ACCESS_DENIED;
    }
    // Collects the key and all its descendants level by level: for A with A\B\C below it, t holds
    // A, B and C. For a key without children t is just the key, so both kinds of deletion share
    // these statements.
    static constexpr const char* kTree =
        "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) ";
    // Values must go first. The set is found by following the parent column of keys, so once those
    // rows were gone the values of the lower keys could no longer be reached.
    RegStmt vals(*store, (std::string(kTree) + "DELETE FROM vals WHERE key IN t").c_str());
    vals.Bind(1, id);
    vals.Step();
    RegStmt keys(*store, (std::string(kTree) + "DELETE FROM keys WHERE id IN t").c_str());
    keys.Bind(1, id);
    keys.Step();
    return ERROR_SUCCESS;
  });
}

}  // namespace

// These two need no open check of their own, as DeleteSubkey answers ERROR_INVALID_HANDLE for an
// empty store_.
LONG RegKey::DeleteKey(std::string_view subkey) { return DeleteSubkey(store_, id_, depth_, subkey, false); }
LONG RegKey::DeleteTree(std::string_view subkey) { return DeleteSubkey(store_, id_, depth_, subkey, true); }

LONG RegKey::EnumValue(DWORD index, std::string& name, DWORD* type, std::vector<std::uint8_t>* data) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  // A change to the store causes a new read, so indexes can shift during a loop: after entry 0 is
  // deleted, the former entry 1 answers at index 0. Overwriting a value keeps its seq and so its
  // position.
  return ListingEntry(*store_, values_, id_, index, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY seq",
                      true, [&](const RegListing::Entry& e) {
                        name = e.name;
                        if (type) *type = e.type;
                        if (data) *data = e.data;
                      });
}

LONG RegKey::EnumValue(DWORD index, char* name, DWORD* nameLen, DWORD* type, void* data,
                       DWORD* dataLen) const {
  if (!name || !nameLen) return ERROR_INVALID_PARAMETER;
  std::string n;
  std::vector<std::uint8_t> d;
  DWORD t = 0;
  // Read into locals first, so a failure here touches none of the caller's buffers.
  if (LONG r = EnumValue(index, n, &t, &d); r != ERROR_SUCCESS) return r;
  // The name is settled before type and data: if it does not fit, those stay untouched. If only
  // the data does not fit, name and type are already filled in and *dataLen gets the needed size.
  if (LONG r = CopyName(n, name, nameLen); r != ERROR_SUCCESS) return r;
  if (type) *type = t;
  return CopyOut(d, data, dataLen);
}

LONG RegKey::EnumKey(DWORD index, std::string& name) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  // Ordered by the folded name, not by creation as values are, so a new subkey can push later ones
  // up by one index.
  return ListingEntry(*store_, keys_, id_, index, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold", false,
                      [&](const RegListing::Entry& e) { name = e.name; });
}

LONG RegKey::EnumKey(DWORD index, char* name, DWORD* nameLen) const {
  if (!name || !nameLen) return ERROR_INVALID_PARAMETER;
  std::string n;
  if (LONG r = EnumKey(index, n); r != ERROR_SUCCESS) return r;
  return CopyName(n, name, nameLen);
}

LONG RegKey::QueryInfo(RegKeyInfo& info) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return store_->Run(false, [&]() -> LONG {
    if (!KeyExists(*store_, id_)) return ERROR_KEY_DELETED;
    // The cast to BLOB makes length count bytes; on text it counts characters, so "é" in UTF-8
    // would give 1 instead of 2. max over no rows is NULL, which coalesce turns into 0. The
    // lengths leave out the NUL, so a buffer for EnumKey needs one byte more.
    RegStmt k(*store_, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent=?");
    k.Bind(1, id_);
    k.Step();
    info.subKeys = static_cast<DWORD>(k.Int(0));
    info.maxSubKeyLen = static_cast<DWORD>(k.Int(1));
    // Read in the same transaction as the subkey figures, so all of info describes one state of
    // the key.
    RegStmt v(*store_,
              "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
              " coalesce(max(length(data)), 0) FROM vals WHERE key=?");
    v.Bind(1, id_);
    v.Step();
    info.values = static_cast<DWORD>(v.Int(0));
    info.maxValueNameLen = static_cast<DWORD>(v.Int(1));
    info.maxValueLen = static_cast<DWORD>(v.Int(2));
    return ERROR_SUCCESS;
  });
}

// Returns string literals, which the caller must not free; a code not listed here gets "unknown
// error".
const char* RegResultText(LONG code) {
  switch (code) {
    case ERROR_SUCCESS: return "success";
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "the key is not open";
    case ERROR_OUTOFMEMORY: return "out of memory";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_BAD_PATHNAME: return "empty name in key path";
    case ERROR_MORE_DATA: return "buffer too small";
    case ERROR_NO_MORE_ITEMS: return "no more items";
    case ERROR_BUSY: return "the store is locked by another process";
    case ERROR_BADDB: return "the store is corrupt or not a registry store";
    case ERROR_BADKEY:
      // The message spells out the number, so changing kRegMaxDepth stops the build here until the
      // text is changed with it.
      static_assert(kRegMaxDepth == 512, "the text below names the depth");
      return "the key path is deeper than 512 levels";
    case ERROR_CANTOPEN: return "the store cannot be opened";
    case ERROR_CANTREAD: return "the store cannot be read";
    case ERROR_CANTWRITE: return "the store cannot be written";
    case ERROR_KEY_DELETED: return "the key has been deleted";
    case ERROR_UNSUPPORTED_TYPE: return "the value has another type";
    default: return "unknown error";
  }
}

}  // namespace tovra
