/*
 * Walks the text once with an index that both stages share. SplitCommandLine reads the program
 * name, where a backslash is an ordinary character, then passes the index to AppendArguments,
 * which SplitArguments starts at 0. A quote left open runs to the end of the text and is no error.
 */
#include "platform/command_line.h"

namespace tovra {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view text, size_t& i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
}

void AppendArguments(std::string_view text, size_t i, std::vector<std::string>& out) {
  for (;;) {
    SkipBlanks(text, i);
    if (i >= text.size()) return;
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || !IsBlank(text[i]))) {
      size_t slashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote; two give one
        // backslash, and the quote groups.
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        // The backslashes may have ended at a blank or at the end of the text, so both are tested
        // again.
        if (i < text.size() && (quoted || !IsBlank(text[i]))) arg += text[i++];
      }
    }
    out.push_back(std::move(arg));
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  SkipBlanks(line, i);
  if (i >= line.size()) return out;
  std::string program;
  bool quoted = false;
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else
      program += line[i];
  }
  out.push_back(std::move(program));
  AppendArguments(line, i, out);
  return out;
}

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> out;
  AppendArguments(text, 0, out);
  return out;
}

}  // namespace tovra
