#include "values/value_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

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

void AppendText(std::string& out, const DataValue& value) {
  switch (value.GetBasicType()) {
    case bt_string: {
      const char* text = nullptr;
      value.RetrieveValue(text);
      AppendQuoted(out, text);
      break;
    }
    case bt_int: {
      std::int64_t number = 0;
      value.RetrieveValue(number);
      out += std::to_string(number);
      break;
    }
    case bt_array: {
      out += '{';
      DataValue element;
      for (int i = 0, size = value.GetSize(); i < size; ++i) {
        if (i > 0) out += ',';
        if (value.GetValueAt(i, element)) AppendText(out, element);  // a hole writes nothing
      }
      out += '}';
      break;
    }
    case bt_map: {
      out += '[';
      std::string key;
      DataValue element;
      for (POSITION pos = value.GetStartPosition(); pos;) {
        if (pos != value.GetStartPosition()) out += ',';
        value.GetNextAssoc(pos, key, element);
        AppendQuoted(out, key.c_str());
        out += "=>";
        AppendText(out, element);
      }
      out += ']';
      break;
    }
    default: break;  // void writes nothing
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
