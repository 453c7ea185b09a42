// Matching entry names against the patterns of package file lists: "*" any
// run, "?" one character, "[...]" a set ("[!...]" negated, "[a-k]" a range,
// "[]" the empty string, "[!]" any one character); letters always compare
// without case, lower-cased, and "\\" and "/" alike. It differs from the
// script's pattern matching (script/builtins/pattern_match.h) in those last
// points because a list names stored entries ("\\", any case) and local paths
// ("/") alike, and it keeps the "[!]" and range rules file lists have always
// had; the file searches of platform/files.h know no sets at all.
#pragma once

namespace tovra::pkg {

// Time proportional to the text's length times the pattern's: a mismatch goes
// back only to the last "*".
bool WildcardMatch(const char* text, const char* pattern);

}  // namespace tovra::pkg
