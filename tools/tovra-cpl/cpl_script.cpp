/*
 * Turns script text into commands in one pass: a line is cut into words, its first word is looked
 * up in a verb table, and the number of the others is held against that verb's limits. Only this
 * shape is checked, so a tab index or a key name stays plain text in the arguments. The caller's
 * list is replaced after the last line has passed; on failure it keeps what it had.
 */
#include "tools/tovra-cpl/cpl_script.h"

namespace tovra::cpl {
namespace {

struct VerbRule {
  std::string_view name;
  Verb verb;
  std::size_t min_args;
  std::size_t max_args;
};

// The upper limit for key, the one verb that takes a list: a 65th key fails the line.
constexpr std::size_t kMany = 64;

constexpr VerbRule kVerbs[] = {
    {"key", Verb::Key, 1, kMany},    {"type", Verb::Type, 1, 1},   {"click", Verb::Click, 1, 1},
    {"focus", Verb::Focus, 1, 1},    {"tab", Verb::Tab, 1, 1},     {"send", Verb::Send, 1, 3},
    {"dump", Verb::Dump, 1, 1},      {"grab", Verb::Grab, 1, 1},   {"ready", Verb::Ready, 1, 1},
    {"wait-for", Verb::WaitFor, 2, 3}, {"quit", Verb::Quit, 0, 0},
};

// Splits a line into words; false for an unclosed quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words) {
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return true;
    std::string word;
    // A quote opens a quoted word only at its start: ab"c d" gives the two words ab"c and d",
    // while "" gives one empty word.
    if (line[i] == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return false;
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
      // No blank is needed after the closing quote: "a"b gives the words a and b.
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(std::move(word));
  }
}

}  // namespace

bool ParseScript(std::string_view text, std::vector<ScriptCommand>& out, std::string& error) {
  if (text.size() > kMaxScriptBytes) {
    error = "script longer than " + std::to_string(kMaxScriptBytes) + " bytes";
    return false;
  }
  std::vector<ScriptCommand> commands;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines are counted too, so the number matches the line in the script file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    std::vector<std::string> words;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (!SplitWords(line, words)) return fail("unclosed quote");
    const VerbRule* rule = nullptr;
    for (const VerbRule& r : kVerbs) {
      if (r.name == words.front()) rule = &r;
    }
    if (!rule) return fail("unknown command \"" + words.front() + "\"");
    ScriptCommand command{rule->verb, {words.begin() + 1, words.end()}, number};
    if (command.args.size() < rule->min_args || command.args.size() > rule->max_args) {
      return fail("wrong number of words for \"" + words.front() + "\"");
    }
    commands.push_back(std::move(command));
  }
  out = std::move(commands);
  return true;
}

}  // namespace tovra::cpl
