#include "values/value_text.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every escape written here is one the tokenizer reads back, so a quoted
// text read as a string literal gives the same bytes.
void AppendQuoted(std::string& out, const char* text) {
  const std::size_t length = std::strlen(text);
  out.reserve(out.size() + length + length / 5 + 2);
  out += '"';
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case 7: out += "\\a"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 11: out += "\\v"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          out += static_cast<char>(c);
        } else {
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        }
    }
  }
  out += '"';
}

// Writes a scalar whole, or the opening bracket of a container and answers
// true: its elements follow.
bool AppendOpening(std::string& out, const DataValue& value) {
  switch (value.GetBasicType()) {
    case bt_string: {
      const char* text = nullptr;
      value.RetrieveValue(text);
      AppendQuoted(out, text);
      return false;
    }
    case bt_int: {
      std::int64_t number = 0;
      value.RetrieveValue(number);
      out += std::to_string(number);
      return false;
    }
    case bt_array: out += '{'; return true;
    case bt_map: out += '['; return true;
    default: return false;  // void writes nothing
  }
}

// One container being written and how far it has come.
struct Level {
  DataValue value;
  int next = 0;           // arrays: the next slot
  POSITION at = nullptr;  // maps: the next entry
};

// Nested containers are walked with a list of open levels on the heap, not by
// recursion, so a value nested a million deep is written on any thread.
void AppendText(std::string& out, const DataValue& value) {
  if (!AppendOpening(out, value)) return;
  std::vector<Level> open;
  open.push_back({value, 0, value.GetStartPosition()});
  std::string key;
  while (!open.empty()) {
    Level& level = open.back();
    DataValue element;
    if (level.value.GetBasicType() == bt_array) {
      if (level.next == level.value.GetSize()) {
        out += '}';
        open.pop_back();
        continue;
      }
      if (level.next > 0) out += ',';
      if (!level.value.GetValueAt(level.next++, element)) continue;  // a hole writes nothing
    } else {
      if (!level.at) {
        out += ']';
        open.pop_back();
        continue;
      }
      if (level.at != level.value.GetStartPosition()) out += ',';
      level.value.GetNextAssoc(level.at, key, element);
      AppendQuoted(out, key.c_str());
      out += "=>";
    }
    if (AppendOpening(out, element)) open.push_back({element, 0, element.GetStartPosition()});
  }
}

}  // namespace

std::string DataValueToStringExpression(const DataValue* value) {
  std::string out;
  if (value) AppendText(out, *value);
  return out;
}

extern "C" char* QSDataValueToString(const DataValue* value) {
  const std::string text = DataValueToStringExpression(value);
  if (text.empty()) return nullptr;
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}
