/*
 * Takes a folder's stored text apart at its first bar, puts it together again and finds the script
 * file it names. The trimming works on views into the caller's text, and copies are made only for
 * the results. ScriptToOpen reads the search list from the registry on each call, so a changed
 * list counts at once.
 */
#include "confpages/model/script_folder_text.h"

#include "confpages/framework/registry_helpers.h"
#include "platform/find_file.h"

namespace tovra {
namespace {

constexpr char kServiceKey[] = "Software\\Vequor\\Tovra\\TovraSrv";

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
// whatever the locale.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimFront(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimBack(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

StoredText SplitStoredText(std::string_view text) {
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {std::string(text), {}};
  // Only the blanks around the bar go: those before the script and after the initialization stay.
  return {std::string(TrimBack(text.substr(0, bar))), std::string(TrimFront(text.substr(bar + 1)))};
}

std::string JoinStoredText(std::string_view script, std::string_view initialization) {
  const std::string_view init = TrimFront(initialization);
  std::string out(script);
  // A blank initialization adds no bar, so "a.tvr" with "  " gives just "a.tvr".
  if (!init.empty()) {
    out += " | ";
    out += init;
  }
  return out;
}

std::string ResolveScriptPath(const std::string& script, const std::string& search) {
  return FindFileInPath(script, search);
}

std::string ScriptToOpen(std::string_view text) {
  // The service takes the script with blanks trimmed at both ends.
  std::string_view script = text.substr(0, text.find('|'));
  // Without a bar, find gives npos and substr takes the whole text, so " a.tvr " becomes "a.tvr".
  const std::string name(TrimFront(TrimBack(script)));
  std::string search;
  if (!RegReadString(HKEY_LOCAL_MACHINE, kServiceKey, "ScriptPaths", search)) return name;
  return ResolveScriptPath(name, search);
}

}  // namespace tovra
