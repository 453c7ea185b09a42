/*
 * Turns ini text into a list of sections and back, and looks values up in that list. Reading goes
 * from ReadIniText through ParseIni to FindValue, which both typed readers share. Writing loads
 * the whole file, swaps one section in memory, formats everything again and renames a temporary
 * file over the old one, so lines of other sections pass through as text that is never
 * interpreted.
 */
#include "platform/ini_file.h"

#include <cstdio>
#include <fstream>

#include "platform/ascii_case.h"
#include "platform/blank_trim.h"
#include "platform/files.h"

namespace tovra {
namespace {

// The unnamed section is passed over, so asking for "" finds nothing rather than the lines before
// the first header.
const IniSection* FindSection(const std::vector<IniSection>& sections, std::string_view name) {
  for (const IniSection& s : sections) {
    if (!s.name.empty() && EqualNoCase(s.name, name)) return &s;
  }
  return nullptr;
}

// Only the first section of that name is searched, and the first matching key in it wins. The
// value is a view into the section's line, good only while sections is left unchanged.
bool FindValue(const std::vector<IniSection>& sections, std::string_view section, std::string_view key,
               std::string_view* value) {
  const IniSection* found = FindSection(sections, section);
  if (!found) return false;
  for (const std::string& line : found->lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (EqualNoCase(TrimBlanks(std::string_view(line).substr(0, equals)), key)) {
      *value = TrimBlanks(std::string_view(line).substr(equals + 1));
      return true;
    }
  }
  return false;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than either base, so any other character ends the number in IniReadInt.
  return 99;
}

// The whole file into text; false when it cannot be read or is too long.
bool ReadIniText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // One byte more than the limit is asked for: a file of exactly the limit still passes, and a
  // longer one shows itself without being read to its end.
  text.assign(kMaxIniFileSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got > kMaxIniFileSize) return false;
  text.resize(got);
  return true;
}

}  // namespace

std::vector<IniSection> ParseIni(std::string_view text) {
  // The unnamed section is there from the start, so sections.back() is valid even when the text
  // opens without a header.
  std::vector<IniSection> sections(1);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = TrimBlanks(line);
    const std::size_t close = trimmed.find(']');
    // "[ Main ] rest" names the section "Main", as text after the bracket is ignored; "[]" gives
    // no name and is kept as an ordinary line.
    const std::string_view name =
        !trimmed.empty() && trimmed.front() == '[' && close != std::string_view::npos ? TrimBlanks(trimmed.substr(1, close - 1))
                                                                                     : std::string_view();
    if (!name.empty()) {
      sections.push_back({std::string(name), {}});
    } else {
      sections.back().lines.emplace_back(line);
    }
  }
  return sections;
}

std::string FormatIni(const std::vector<IniSection>& sections) {
  std::string out;
  for (const IniSection& s : sections) {
    if (!s.name.empty()) out += "[" + s.name + "]\n";
    for (const std::string& line : s.lines) out += line + "\n";
  }
  return out;
}

void ReplaceIniSection(std::vector<IniSection>& sections, std::string_view section, std::vector<std::string> lines) {
  for (IniSection& s : sections) {
    if (!s.name.empty() && EqualNoCase(s.name, section)) {
      s.lines = std::move(lines);
      return;
    }
  }
  sections.push_back({std::string(section), std::move(lines)});
}

std::string IniReadString(const std::vector<IniSection>& sections, std::string_view section, std::string_view key,
                          std::string_view fallback) {
  std::string_view value;
  return std::string(FindValue(sections, section, key, &value) ? value : fallback);
}

std::uint32_t IniReadInt(const std::vector<IniSection>& sections, std::string_view section, std::string_view key,
                         std::uint32_t fallback) {
  std::string_view value;
  if (!FindValue(sections, section, key, &value)) return fallback;
  unsigned base = 10;
  if (value.size() > 1 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    base = 16;
    value.remove_prefix(2);
  }
  std::uint64_t number = 0;
  for (char c : value) {
    const int digit = DigitValue(c);
    if (digit >= static_cast<int>(base)) break;
    // "0x1F" goes 1, then 1 * 16 + 15 = 31; "12ab" stops at 12, since 10 is no decimal digit. The
    // number is at most 32 bits wide before each step, so the 64-bit product cannot overflow
    // before the check below.
    number = number * base + static_cast<unsigned>(digit);
    if (number > 0xffffffffu) return 0xffffffffu;
  }
  return static_cast<std::uint32_t>(number);
}

std::vector<IniSection> LoadIniFile(const std::string& path) {
  std::string text;
  return ReadIniText(path, text) ? ParseIni(text) : std::vector<IniSection>{};
}

bool IniWriteSection(const std::string& path, std::string_view section, const std::vector<std::string>& lines) {
  std::string text;
  // A missing file starts from empty text, but one that exists and cannot be read stops here;
  // going on would replace its other sections with nothing.
  if (PathExists(path) && !ReadIniText(path, text)) return false;
  std::vector<IniSection> sections = ParseIni(text);
  ReplaceIniSection(sections, section, lines);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !CreateDirectoryTree(path.substr(0, slash))) return false;
  // Beside the target, so that the rename stays within one file system and a reader finds either
  // the old file or the new one whole.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << FormatIni(sections);
    // Closing writes out what is still buffered, so a full disk shows in the stream's state before
    // the rename.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace tovra
