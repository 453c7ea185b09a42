#include "service/command_words.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

struct WordCase {
  const char* line;
  CommandWord word;
  bool autostart;
};

const WordCase kWordCases[] = {
    {"", CommandWord::None, false},
    {"Service", CommandWord::None, false},  // no marker, no word
    {"-Service", CommandWord::Service, false},
    {"/service", CommandWord::Service, false},
    {"-service -autostart", CommandWord::Service, true},
    {"-autostart -SERVICE", CommandWord::AutoStart, true},  // the first word decides
    {"/RegServer /AutoStart", CommandWord::RegServer, true},
    {"-regserver", CommandWord::RegServer, false},
    {"-UNREGSERVER", CommandWord::UnregServer, false},
    {"-other -stop", CommandWord::Stop, false},
    {"--stop", CommandWord::Stop, false},        // "-stop" matches nothing, the next dash does
    {"-x/start", CommandWord::Start, false},     // the scan goes on inside a skipped word
    {"-stopped", CommandWord::None, false},      // whole words only
    {"-stop\tnow", CommandWord::Stop, false},    // a tab ends the word
    {"x-autostart", CommandWord::AutoStart, true},
    {"-", CommandWord::None, false},
    {"--help", CommandWord::Help, false},
    {"-h", CommandWord::Help, false},
    {"/?", CommandWord::Help, false},
    {"-HELP -stop", CommandWord::Help, false},
    {"-hh", CommandWord::None, false},
    {"-helper", CommandWord::None, false},
};

TEST(CommandWords, FirstMatchingWordAndAutostart) {
  for (const WordCase& c : kWordCases) {
    EXPECT_EQ(ScanCommandWords(c.line), c.word) << c.line;
    EXPECT_EQ(FindCommandWord(c.line, "autostart"), c.autostart) << c.line;
  }
}

TEST(CommandWords, ArgumentsWithoutTheProgramName) {
  // The program's own path holds slashes that must not count as markers.
  const char* argv[] = {"/opt/stop/TovraSrv", "-Service", "-autostart"};
  EXPECT_EQ(ArgumentLine(3, argv), "-Service -autostart");
  EXPECT_EQ(ScanCommandWords(ArgumentLine(1, argv)), CommandWord::None);
}

}  // namespace
}  // namespace tovra
