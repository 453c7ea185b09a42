// Splitting a command line into an argument vector by the Windows rules, so
// that command lines written for that platform reach programs unchanged and
// no shell ever interprets them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The whole line: the program name first (quotes group, no escapes), then the
// arguments as SplitArguments splits them.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Arguments only. Blanks and tabs separate; double quotes group; 2n
// backslashes before a quote give n backslashes and the quote groups, 2n+1
// give n backslashes and a literal quote; "" inside quotes is a literal quote;
// other backslashes are literal.
std::vector<std::string> SplitArguments(std::string_view text);

}  // namespace tovra
