// The texts of a script folder: its ScriptFolders value data split into the
// script path and the initialization text, and the initialization text that a
// run for one dropped file gets.
//
// Value data: the script path is everything before the first "|" with blanks
// trimmed on both sides; the initialization text is everything after it,
// untrimmed. Data without "|" is all script path.
//
// A run's text is $Filename = #"<moved path>"; followed directly by the
// folder's initialization text. The path stands in a raw string (no escapes),
// which ends at the next double quote and cannot span lines, so a path holding
// a double quote, CR or LF would turn the rest of its name into script code:
// such a path gets no text at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

struct ScriptFolderData {
  std::string script;
  std::string initialization;
};

ScriptFolderData SplitScriptFolderData(std::string_view data);

// The initialization text of a run for the moved file at `target`; none when
// the path cannot stand in the raw string.
std::optional<std::string> DroppedFileInit(std::string_view target, std::string_view initialization);

// The name as a log line may show it: CR, LF and the other control bytes as
// \r, \n and \xHH.
std::string ShownName(std::string_view name);

}  // namespace tovra
