// The service program's command words. The arguments are scanned for "-" or
// "/"; the word after it runs up to the next blank or tab and is compared
// without regard to ASCII case. A word that matches nothing is skipped and
// the scan goes on at the next "-" or "/" after the one it started at. The
// first matching word decides what the program does. "help", "h" and "?"
// ask for the list of words; a word of none of them is skipped, and with no
// word the station runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

enum class CommandWord { None, UnregServer, RegServer, Service, Stop, Start, AutoStart, Help };

// The first command word of the line.
CommandWord ScanCommandWords(std::string_view line);

// Whether the word stands anywhere on the line after a "-" or "/".
bool FindCommandWord(std::string_view line, std::string_view word);

// What the program prints for "help": every word and what it does.
extern const char* const kCommandWordsHelp;

// The arguments after the program name as one line, joined by blanks.
std::string ArgumentLine(int argc, const char* const* argv);

}  // namespace tovra
