// The script language's pattern matching (StringPatternMatch) of a whole
// text: "*" any run of bytes, "?" any one byte, "[abc]", "[a-z]" and "[!abc]"
// one byte of a class ("[]" the empty text, "[!]" no byte at all, range ends
// compared as signed bytes), every other byte itself; an unclosed "[" matches
// nothing. Case counts unless asked otherwise, and then both sides are
// upper-cased first. These are the rules scripts have always had; the package
// file lists (package/wildcard.h) and the file searches (platform/files.h)
// keep the rules of their own callers, so neither can stand in for this one.
// It takes time proportional to the text's length times the pattern's, however
// many "*" the pattern holds.
#pragma once

#include <string_view>

namespace tovra {

bool PatternMatch(std::string_view text, std::string_view pattern);
// The same with ASCII letters compared without regard to case.
bool PatternMatchNoCase(std::string_view text, std::string_view pattern);

}  // namespace tovra
