// Cuts one line of script text into tokens. The tables behind it are built once
// and only read afterwards, so every script thread tokenizes without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

// Bits of the comment state that a caller keeps between the lines of one text.
inline constexpr int kCommentOpen = 2;         // a "/*" comment runs on past the line
inline constexpr int kCommentOpenedOnLine = 4;  // the open comment began on the last line read

// Reads the token at `cursor` (an index into `line`). Answers true with the
// token's text and code and the cursor past it; false when the line holds no
// further token, or on an error, which is then the only case that sets `error`.
// Without a comment state a comment must end on its line.
bool NextToken(std::string& text, int32_t& code, std::string_view line, size_t& cursor,
               std::string& error, int* comment_state);

// Resolves the escapes of a quoted literal (its quotes included). False, with
// an empty text, when the quotes do not match or an escape is unknown.
bool UnescapeStringLiteral(std::string_view quoted, std::string& text);

// The value of a number text: optional sign, then "0x" hexadecimal, "0" octal
// or decimal digits up to the first other byte; saturates at 2^63 - 1.
int64_t LiteralToInt64(std::string_view text);

// True for a name a script may define: no keyword, type word or reserved word.
bool IsIdentifier(std::string_view text);

// Builds the keyword map (the character classes are fixed at compile time);
// called when the engine starts, before any script runs. The map would also
// be built on first use, safely from any thread.
void BuildTokenTables();

}  // namespace tovra
