// Matching names against the patterns of file lists.
#pragma once

namespace tovra::pkg {

// "*" any run, "?" one character, "[...]" a set ("[!...]" negated, "[a-k]" a
// range, "[]" the empty string); letters compare without case and "\\" and
// "/" alike.
bool WildcardMatch(const char* text, const char* pattern);

}  // namespace tovra::pkg
