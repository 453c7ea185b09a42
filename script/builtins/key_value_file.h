// Lines of key-value files. A line is "key=value" with white space around
// both trimmed; empty lines and lines starting with "#" are comments. A key or
// value that would not read back exactly as written - one holding a line end,
// a key holding "=", text with white space at an end, or text beginning with
// a double quote (and a key beginning with "#") - is written in double quotes
// with \\, \", \n and \r escaped; plain text is written as it is. On reading,
// a key or value that is exactly one such quoted text is unquoted; anything
// else is taken as written.
#pragma once

#include <string>
#include <string_view>

namespace tovra {

// False for comments and lines without "=".
bool ParseKeyValueLine(std::string_view line, std::string& key, std::string& value);
// The line for one entry, without its line end.
std::string FormatKeyValueLine(const std::string& key, const std::string& value);

}  // namespace tovra
