// The test scripts of the control panel (--script FILE): one command a line,
// run in order once the window is shown, also while a modal dialog is open
// (commands then address the dialog). Words are separated by blanks; a word in
// double quotes may hold blanks, with \" and \\ inside; '#' starts a comment
// line. The script ends the program after its last line. A command waits
// while a page shows the busy cursor (at most 10000 ms).
//
//   key SEQ...          press and release each key ("F5", "Return", "Ctrl+O")
//                       in the focused widget, through the pages' key filter
//   type TEXT           type the characters of TEXT in the focused widget
//   click NAME          click the visible button or widget named NAME (object
//                       name, or a button's text without '&')
//   focus NAME          give NAME the keyboard focus
//   tab INDEX           show the page of that tab
//   send MESSAGE [W [L]] send a page message (APPLY, HELP, ...) to the shown page
//   dump FILE           write the window (or the open dialog) as JSON
//   grab FILE           write what the window (or the open dialog) shows as PNG
//   ready FILE          write an empty file, to tell a driver the window is up
//   wait-for NAME TEXT [MS]  wait until NAME shows TEXT (default 10000 ms)
//   quit                end the program
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra::cpl {

enum class Verb { Key, Type, Click, Focus, Tab, Send, Dump, Grab, Ready, WaitFor, Quit };

struct ScriptCommand {
  Verb verb = Verb::Quit;
  std::vector<std::string> args;
  int line = 0;
};

// Scripts longer than this are refused; a test never needs them.
inline constexpr std::size_t kMaxScriptBytes = 1 << 20;

// The commands of a script; false with error ("line N: ...") for an unknown
// verb, a wrong number of words or an unclosed quote.
bool ParseScript(std::string_view text, std::vector<ScriptCommand>& out, std::string& error);

}  // namespace tovra::cpl
