/*
 * Finds command words in the program's arguments. ArgumentLine joins the arguments into one line,
 * and EachWord cuts a candidate after each marker and hands it to a callback that ends the walk by
 * answering true. ScanCommandWords and FindCommandWord differ only in that callback: one looks the
 * candidate up in the table, the other compares it with a single given word.
 */
#include "service/command_words.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace tovra {
namespace {

struct NamedWord {
  std::string_view text;
  CommandWord word;
};

constexpr NamedWord kWords[] = {
    {"UnregServer", CommandWord::UnregServer}, {"RegServer", CommandWord::RegServer},
    {"Service", CommandWord::Service},         {"stop", CommandWord::Stop},
    {"start", CommandWord::Start},             {"autostart", CommandWord::AutoStart},
    {"help", CommandWord::Help},               {"h", CommandWord::Help},
    {"?", CommandWord::Help},
};

// Calls found(word) for each word after a marker until it answers true.
template <class Found>
bool EachWord(std::string_view line, Found found) {
  // The search goes on right after the marker, not after the word, so markers inside a word count
  // too: "--stop" gives "-stop", which matches nothing, and then "stop".
  for (std::size_t at = line.find_first_of("-/"); at != std::string_view::npos; at = line.find_first_of("-/", at + 1)) {
    const std::size_t begin = at + 1;
    // With no blank ahead, npos is cut to the line's length. A marker at the very end gives an
    // empty word.
    const std::size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    if (found(line.substr(begin, end - begin))) return true;
  }
  return false;
}

}  // namespace

const char* const kCommandWordsHelp =
    "usage: TovraSrv [-WORD]\n"
    "Without a word the station runs in the foreground until SIGTERM, SIGINT or SIGHUP\n"
    "(or \"-stop\") stops it; its home is $TOVRA_HOME. A word is written after \"-\", \"--\"\n"
    "or \"/\", in any case; the first known word decides, and an unknown one is skipped.\n"
    "  -start        start the station: as the service when it is installed as one,\n"
    "                otherwise as a detached process; nothing when one runs already\n"
    "  -stop         stop the running station (the service and a plain process);\n"
    "                waits up to 60 s for each; exit 1\n"
    "  -Service      install the station as a systemd service for this home (needs\n"
    "                systemd and root); stops a running station and removes an\n"
    "                installed service first; with -autostart it starts at boot\n"
    "  -RegServer    register the station's script classes; stops a running station\n"
    "                and removes an installed service first\n"
    "  -UnregServer  remove all of that; stops a running station\n"
    "  -autostart    make the installed service start at boot\n"
    "  -help, -h, -? this text\n";

// The order on the line decides, not the order in kWords: "-x -start -stop" gives Start.
CommandWord ScanCommandWords(std::string_view line) {
  CommandWord result = CommandWord::None;
  EachWord(line, [&](std::string_view candidate) {
    for (const NamedWord& w : kWords) {
      if (EqualNoCase(candidate, w.text)) {
        result = w.word;
        return true;
      }
    }
    return false;
  });
  return result;
}

// Looks past the first known word, so "-Service -autostart" still answers true for "autostart"
// although ScanCommandWords gives Service.
bool FindCommandWord(std::string_view line, std::string_view word) {
  return EachWord(line, [&](std::string_view candidate) { return EqualNoCase(candidate, word); });
}

// Nothing is quoted: one argument "a -stop" reads the same as two. Without arguments the line is
// empty.
std::string ArgumentLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace tovra
