// tovra-reg: reads and writes the station's registry from the command line.
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tools/tovra-reg/reg_options.h"
#include "tools/tovra-reg/reg_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tovra;

namespace {

constexpr const char* kUsage =
    "usage: tovra-reg [--user] COMMAND ...\n"
    "       tovra-reg --help\n"
    "  query KEY [VALUE]              show a key's values and subkeys, or one value\n"
    "  set KEY VALUE TYPE DATA...     TYPE: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (one DATA per item),\n"
    "                                 REG_DWORD (decimal or 0x hexadecimal), REG_BINARY (hex bytes)\n"
    "  delete KEY [VALUE]             delete a value, or a key with everything below it\n"
    "  export KEY FILE                write a key and everything below it to FILE\n"
    "  import FILE                    write the keys and values of FILE\n"
    "KEY is a path below HKEY_LOCAL_MACHINE (with --user: HKEY_CURRENT_USER) such as\n"
    "Software\\Vequor\\Tovra; \"\" or \"\\\" is the top. VALUE \"\" is the unnamed value.\n";

int Usage(const std::string& why) { return ToolUsageExit("tovra-reg", kUsage, why); }

// Prefers the registry's own last error text and falls back to the text for code when there is
// none. The result is the exit status 1, so a command can return the call directly.
int Fail(const std::string& what, LONG code) {
  std::string detail = RegLastErrorText();
  std::cerr << "tovra-reg: " << what << ": " << (detail.empty() ? RegResultText(code) : detail) << "\n";
  return 1;
}

// Drops one trailing backslash, so that "Software\" and "Software" name the same key and a lone
// "\" becomes the empty path of the top key.
std::string Trimmed(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// The key's path with the spelling the store keeps.
LONG StoredPath(RegRoot root, const std::string& path, std::string& stored) {
  // Starts at the top key and goes down one name at a time, since the stored spelling of a name is
  // found by listing its parent. An empty path runs no round of the loop and leaves stored empty.
  RegKey key;
  if (LONG r = key.Open(root, ""); r != ERROR_SUCCESS) return r;
  stored.clear();
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '\\')) {
    RegKey child;
    if (LONG r = child.Open(key, part); r != ERROR_SUCCESS) return r;
    std::string name;
    // The loop stops with name holding the parent's own spelling of the part, which is what gets
    // appended below.
    for (DWORD i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
      if (EqualNoCase(name, part)) break;
    }
    stored += (stored.empty() ? "" : "\\") + name;
    // The child becomes the parent for the next part. This has to follow the enumeration, which
    // still needs the old key.
    key = std::move(child);
  }
  return ERROR_SUCCESS;
}

// Appends the values to the list in enumeration order. Running out of items is the normal end and
// becomes success; another code is handed back, with the values read so far left in the list.
LONG ReadValues(const RegKey& key, std::vector<regtext::Value>& values) {
  regtext::Value v;
  LONG r;
  for (DWORD i = 0; (r = key.EnumValue(i, v.name, &v.type, &v.data)) == ERROR_SUCCESS; ++i) {
    values.push_back(v);
  }
  return r == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : r;
}

// The key and everything below it, parents before children, each key's
// subkeys in enumeration order. The walk keeps its own stack: a tree as deep
// as the store allows costs no native stack.
LONG ReadTree(RegKey key, const std::string& path, std::vector<regtext::Key>& out) {
  // One key on the way down from the start: its open handle, its path, and the index of the subkey
  // to visit when the walk comes back to it.
  struct Level {
    RegKey key;
    std::string path;
    DWORD next = 0;
  };
  std::vector<Level> stack;
  // Records a key with its values and then makes it the top of the stack. The path is copied into
  // out first because the stack entry takes the original, and the values are read before the
  // handle is moved away.
  auto enter = [&](RegKey k, std::string p) -> LONG {
    out.push_back(regtext::Key{p, {}});
    if (LONG r = ReadValues(k, out.back().values); r != ERROR_SUCCESS) return r;
    stack.push_back(Level{std::move(k), std::move(p)});
    return ERROR_SUCCESS;
  };
  if (LONG r = enter(std::move(key), path); r != ERROR_SUCCESS) return r;
  while (!stack.empty()) {
    Level& top = stack.back();
    std::string name;
    // The index advances before the child is entered, so the walk resumes with the next sibling.
    // With B and C below A, and D below B, the order is A, B, D, C.
    LONG r = top.key.EnumKey(top.next++, name);
    if (r == ERROR_NO_MORE_ITEMS) {
      stack.pop_back();
      continue;
    }
    if (r != ERROR_SUCCESS) return r;
    RegKey child;
    if (LONG c = child.Open(top.key, name); c != ERROR_SUCCESS) return c;
    // Below the top key the path is the bare name, without a leading backslash. The path is built
    // before enter() runs, because its push_back may move the stack's elements and leave top
    // dangling.
    std::string child_path = top.path.empty() ? name : top.path + "\\" + name;
    if (LONG c = enter(std::move(child), std::move(child_path)); c != ERROR_SUCCESS) return c;
  }
  return ERROR_SUCCESS;
}

// With a VALUE, prints that one value; without, prints the key's section line, its values and the
// names of its direct subkeys.
int Query(RegRoot root, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage("query takes KEY and an optional VALUE");
  std::string path = Trimmed(args[0]);
  RegKey key;
  if (LONG r = key.Open(root, path); r != ERROR_SUCCESS) return Fail("cannot open key \"" + args[0] + "\"", r);
  if (args.size() == 2) {
    regtext::Value v;
    v.name = args[1];
    // This call brings only the bytes. The type, which decides how FormatValue writes them, comes
    // from the enumeration below.
    if (LONG r = key.QueryBinary(v.name, v.data); r != ERROR_SUCCESS) {
      return Fail("cannot read value \"" + args[1] + "\"", r);
    }
    // Show the name as stored.
    std::string name;
    for (DWORD i = 0; key.EnumValue(i, name, &v.type) == ERROR_SUCCESS; ++i) {
      if (EqualNoCase(name, v.name)) {
        v.name = name;
        break;
      }
    }
    std::cout << regtext::FormatValue(v) << "\n";
    return 0;
  }
  std::string stored;
  std::vector<regtext::Value> values;
  // The key is already open here; this second walk only finds the spelling for the section line,
  // so that a path typed in another case is shown as stored.
  if (LONG r = StoredPath(root, path, stored); r != ERROR_SUCCESS) return Fail("cannot read key", r);
  if (LONG r = ReadValues(key, values); r != ERROR_SUCCESS) return Fail("cannot read key", r);
  std::cout << regtext::FormatSection(stored) << "\n";
  for (const regtext::Value& v : values) std::cout << regtext::FormatValue(v) << "\n";
  std::string name;
  // The trailing backslash sets a subkey apart from the value lines above it.
  for (DWORD i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) std::cout << name << "\\\n";
  return 0;
}

// Takes the whole string as one number or refuses it; out is written only on success. The sign
// test is needed because strtoull accepts signs itself, and "+5" would otherwise pass as 5.
bool ParseDword(const std::string& s, DWORD& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  // The base is chosen here instead of letting strtoull detect it, so a leading zero does not mean
  // octal: "010" is 10, and "0x10" is 16.
  unsigned long long n = std::strtoull(s.c_str(), &end, s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? 16 : 10);
  // A bare "0x" fails here too: strtoull reads the "0" and stops at the "x", so *end is not the
  // terminator.
  if (errno || *end || end == s.c_str() || n > 0xffffffffull) return false;
  out = static_cast<DWORD>(n);
  return true;
}

// Commas and spaces are dropped before the digits are paired, so "0a,ff", "0a ff" and "0aff" all
// append the bytes 0x0a and 0xff. An empty string is valid and gives no bytes. Nothing is appended
// when the input is refused.
bool ParseHex(const std::string& s, std::vector<std::uint8_t>& out) {
  std::string digits;
  for (char c : s) {
    if (c == ',' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() % 2) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// Runs in two passes over the type: the first checks and converts DATA, the second writes it. A
// new type needs a branch in both, since the last else of the second pass takes whatever remains
// as REG_MULTI_SZ.
int Set(RegRoot root, const std::vector<std::string>& args) {
  if (args.size() < 3) return Usage("set takes KEY VALUE TYPE DATA");
  const std::string& type = args[2];
  // May be empty, which only REG_MULTI_SZ accepts, as a list without items.
  std::vector<std::string> data(args.begin() + 3, args.end());
  LONG r;
  RegKey key;
  auto one = [&]() { return data.size() == 1; };
  // Check everything before the store is touched.
  DWORD dword = 0;
  std::vector<std::uint8_t> bytes;
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
    if (!one()) return Usage(type + " takes one DATA");
  } else if (type == "REG_DWORD") {
    if (!one() || !ParseDword(data[0], dword)) return Usage("REG_DWORD takes one number from 0 to 4294967295");
  } else if (type == "REG_BINARY") {
    if (!one() || !ParseHex(data[0], bytes)) return Usage("REG_BINARY takes one DATA of hexadecimal byte pairs");
  } else if (type == "REG_MULTI_SZ") {
    for (const std::string& item : data) {
      // In a multi-string's bytes an empty item would be a lone NUL, which is the mark for the end
      // of the list.
      if (item.empty()) return Usage("a REG_MULTI_SZ item cannot be empty");
    }
  } else {
    return Usage("unknown type \"" + type + "\"");
  }
  // Create rather than Open, so that setting a value can also make its key.
  if ((r = key.Create(root, Trimmed(args[0]))) != ERROR_SUCCESS) return Fail("cannot create key \"" + args[0] + "\"", r);
  if (type == "REG_SZ") r = key.SetString(args[1], data[0]);
  else if (type == "REG_EXPAND_SZ") r = key.SetString(args[1], data[0], REG_EXPAND_SZ);
  else if (type == "REG_DWORD") r = key.SetDword(args[1], dword);
  else if (type == "REG_BINARY") r = key.SetValue(args[1], REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  else r = key.SetMultiString(args[1], data);
  return r == ERROR_SUCCESS ? 0 : Fail("cannot set value \"" + args[1] + "\"", r);
}

int Delete(RegRoot root, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage("delete takes KEY and an optional VALUE");
  std::string path = Trimmed(args[0]);
  RegKey key;
  if (args.size() == 2) {
    LONG r = key.Open(root, path);
    // Open, not Create, is used for deleting: a missing key is reported and not made. The second
    // step runs only if the first succeeded, so r holds the first failure.
    if (r == ERROR_SUCCESS) r = key.DeleteValue(args[1]);
    return r == ERROR_SUCCESS ? 0 : Fail("cannot delete value \"" + args[1] + "\"", r);
  }
  if (path.empty()) return Usage("the top key cannot be deleted");
  // A key is deleted through its parent: "Software\Vequor\Tovra" opens "Software\Vequor" and
  // deletes "Tovra" there. A path without a backslash has the top key as its parent.
  std::size_t sep = path.find_last_of('\\');
  std::string parent = sep == std::string::npos ? "" : path.substr(0, sep);
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  LONG r = key.Open(root, parent);
  if (r == ERROR_SUCCESS) r = key.DeleteTree(name);
  return r == ERROR_SUCCESS ? 0 : Fail("cannot delete key \"" + args[0] + "\"", r);
}

// Writes FILE whole or not at all: a new file of its own beside it, then a
// rename over FILE. The new file is made exclusively under a name others
// cannot guess, so that nothing planted in a shared folder (a link above all)
// is ever written through; it has its final mode from the start.
bool WriteWhole(const std::string& file, const std::string& text, mode_t mode, std::string& error) {
  std::string tmp;
  // The temporary name begins with the target's own path, which puts both in one folder; rename()
  // cannot cross file systems.
  int fd = OpenUniqueFile(file + ".", UnguessableNumber(), ".tmp", mode, tmp);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    // write() may take fewer bytes than offered, so the loop goes on from done until everything is
    // out. A call interrupted by a signal is simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so that a crash does not leave the final name
  // on a file whose contents never arrived.
  ok = ok && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // rename() replaces an existing file in one step, so a reader sees either the old contents or
  // the new. It runs only if writing, flushing and closing all succeeded.
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
  }
  return ok;
}

// Collects the whole tree in memory first and writes the file afterwards, so a failed read leaves
// an existing FILE untouched.
int Export(RegRoot root, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("export takes KEY and FILE");
  std::string path = Trimmed(args[0]);
  RegKey key;
  std::string stored;
  std::vector<regtext::Key> keys;
  LONG r = key.Open(root, path);
  if (r != ERROR_SUCCESS) return Fail("cannot open key \"" + args[0] + "\"", r);
  {
    // One transaction, so that the file shows one moment of the store.
    RegTransaction tx(root, false);
    if (tx.Status() != ERROR_SUCCESS) return Fail("cannot read the store", tx.Status());
    // The stored spelling is found first because ReadTree uses it as the prefix of each path it
    // records. The handle moves into the walk and is not usable here afterwards.
    if ((r = StoredPath(root, path, stored)) != ERROR_SUCCESS ||
        (r = ReadTree(std::move(key), stored, keys)) != ERROR_SUCCESS) {
      return Fail("cannot read key \"" + args[0] + "\"", r);
    }
  }
  std::string error;
  // A user's settings are that user's alone.
  const mode_t mode = root == HKEY_CURRENT_USER ? 0600 : 0644;
  // The transaction's block has ended by now, so it is not held open while the file is written.
  if (!WriteWhole(args[1], regtext::Format(keys), mode, error)) {
    std::cerr << "tovra-reg: cannot write " << args[1] << ": " << error << "\n";
    return 1;
  }
  return 0;
}

// Parses the complete file before the transaction begins, so a syntax error on the last line is
// reported before the store is touched.
int Import(RegRoot root, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("import takes FILE");
  // Binary mode hands the bytes over unchanged; the parser deals with a carriage return at a
  // line's end itself.
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "tovra-reg: cannot read " << args[0] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<regtext::Key> keys;
  std::string error;
  if (!regtext::Parse(text, keys, error)) {
    std::cerr << "tovra-reg: " << args[0] << ": " << error << "\n";
    return 1;
  }
  // All of the file lands, or none of it.
  RegTransaction tx(root);
  if (tx.Status() != ERROR_SUCCESS) return Fail("cannot write the store", tx.Status());
  for (const regtext::Key& k : keys) {
    RegKey key;
    // Sections are applied in file order, and one without values still creates its key. Keys and
    // values that the file does not mention are not deleted here.
    if (LONG r = key.Create(root, k.path); r != ERROR_SUCCESS) return Fail("cannot create key \"" + k.path + "\"", r);
    for (const regtext::Value& v : k.values) {
      LONG r = key.SetValue(v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
      if (r != ERROR_SUCCESS) return Fail("cannot set value \"" + v.name + "\" of \"" + k.path + "\"", r);
    }
  }
  // Reached only when each key and value was accepted; the returns above leave without committing.
  if (LONG r = tx.Commit(); r != ERROR_SUCCESS) return Fail("cannot write the store", r);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RegOptions options;
  std::string error;
  if (!ParseRegOptions(ToolArgumentsOf(argc, argv), options, error)) return Usage(error);
  // Has to come before the commands are compared, because with --help the parser leaves command
  // empty.
  if (options.help) return ToolUsageExit("tovra-reg", kUsage, "");
  // The one place where --user takes effect: each command works below the root it is handed.
  const RegRoot root = options.user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  const std::string& cmd = options.command;
  const std::vector<std::string>& args = options.args;
  if (cmd == "query") return Query(root, args);
  if (cmd == "set") return Set(root, args);
  if (cmd == "delete") return Delete(root, args);
  if (cmd == "export") return Export(root, args);
  if (cmd == "import") return Import(root, args);
  return Usage("unknown command \"" + cmd + "\"");
}
