/*
 * Splits a folder's registry data, builds the script text for a dropped file and makes names
 * printable for the log, all without shared state.
 */
#include "service/script_folder_text.h"

#include <cstdio>

namespace tovra {
namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

ScriptFolderData SplitScriptFolderData(std::string_view data) {
  ScriptFolderData out;
  std::string_view script = data;
  // Only the first bar splits: " a.tvr |x|y" gives the script "a.tvr" and the initialization text
  // "x|y".
  if (const std::size_t bar = data.find('|'); bar != std::string_view::npos) {
    script = data.substr(0, bar);
    out.initialization = std::string(data.substr(bar + 1));
  }
  while (!script.empty() && IsBlank(script.front())) script.remove_prefix(1);
  while (!script.empty() && IsBlank(script.back())) script.remove_suffix(1);
  out.script = std::string(script);
  return out;
}

std::optional<std::string> DroppedFileInit(std::string_view target, std::string_view initialization) {
  if (target.find_first_of("\"\r\n") != std::string_view::npos) return std::nullopt;
  std::string text = "$Filename = #\"";
  text += target;
  text += "\";";
  text += initialization;
  return text;
}

std::string ShownName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // control bytes below; as unsigned it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Room for the backslash, the x, two digits and the ending NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tovra
