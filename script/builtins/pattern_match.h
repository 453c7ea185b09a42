// Wildcard matching of a whole text: "*" any run of bytes, "?" any one byte,
// "[abc]", "[a-z]" and "[!abc]" one byte of a class, every other byte itself.
// It takes time proportional to the text's length times the pattern's, however
// many "*" the pattern holds.
#pragma once

#include <string_view>

namespace tovra {

bool PatternMatch(std::string_view text, std::string_view pattern);
// The same with ASCII letters compared without regard to case.
bool PatternMatchNoCase(std::string_view text, std::string_view pattern);

}  // namespace tovra
