// The text form in which tovra-reg exports and imports keys:
//
//   Tovra registry export 1
//   [Software\Vequor\Tovra\TovraSrv]
//   "LogFile"=sz:"/var/log/tovra.log"
//   "LoggingLevel"=dword:0000001e
//   "ScriptPaths"=multi_sz:"/a","/b"
//   @=binary:00,ff
//   "Odd"=hex(4):01,00,00,00,00,00,00,00
//
// One section per key (path below the store's top, "[]" for the top itself),
// one line per value, '@' for the unnamed value. Strings are quoted with the
// escapes \\ \" \n \r \t \xHH; a section path writes control bytes, '%', '['
// and ']' as %HH. The short forms sz, expand_sz, multi_sz and dword are used
// only where they give back exactly the stored bytes; anything else is
// written as hex(TYPE) so that every value reads back unchanged.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::regtext {

inline constexpr std::string_view kHeader = "Tovra registry export 1";

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

struct Key {
  std::string path;
  std::vector<Value> values;
};

std::string FormatSection(std::string_view path);
std::string FormatValue(const Value& v);
// The whole text: header, then each key's section and values.
std::string Format(const std::vector<Key>& keys);

// Parses a whole text; on failure answers false with "line N: what" in error.
bool Parse(std::string_view text, std::vector<Key>& keys, std::string& error);
// Parses one value line ("name"=type:data).
bool ParseValue(std::string_view line, Value& v, std::string& error);

}  // namespace tovra::regtext
