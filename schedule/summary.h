// One English sentence that describes a rule text, for display.
#pragma once

#include <string>
#include <string_view>

namespace tovra {

// The sentence, or "No schedule" when a piece it needs is missing.
std::string SummarizeSchedule(const char* rule);

enum class DayPhraseKind { Plain, Numbered };
// The phrase for a BYDAY text: the plain day names joined with ", " and a
// final " and", or the phrase of the first numbered item.
std::string DayListPhrase(std::string_view text, DayPhraseKind kind);
// The day names from code from to code to (at most Saturday).
std::string DayRangePhrase(int from, int to);
// "first Monday", "last day", "second working week".
std::string NumberedDayPhrase(int n, int code);

}  // namespace tovra
