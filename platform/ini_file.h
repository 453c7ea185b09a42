// A small ini-file layer for the driver parameter files: sections of
// "name=value" lines under "[section]" headers.
//
// - Section and key names compare without ASCII case; blanks around a key
//   and a value are dropped. Lines before the first header belong to no
//   section and are kept as they stand.
// - A file is outside input: one longer than kMaxIniFileSize reads as empty
//   (every lookup answers its default) and refuses a section write, so a
//   dropped file never costs more than that bound.
// - IniWriteSection replaces the whole section (made at the end when new) and
//   keeps every other line; the file is written beside and renamed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr std::size_t kMaxIniFileSize = 1 << 20;

struct IniSection {
  std::string name;                // "" for the lines before the first header
  std::vector<std::string> lines;  // as they stand, without line ends
};

// The text as sections in file order. Lines end at "\n", any "\r" before it dropped.
std::vector<IniSection> ParseIni(std::string_view text);
std::string FormatIni(const std::vector<IniSection>& sections);
// Replaces the lines of the first section named section (any case), or adds it.
void ReplaceIniSection(std::vector<IniSection>& sections, std::string_view section, std::vector<std::string> lines);

// The value of key in section, or fallback when either is missing.
std::string IniReadString(const std::vector<IniSection>& sections, std::string_view section, std::string_view key,
                          std::string_view fallback);
// The value read as a number: decimal, or hexadecimal after "0x" (any case),
// up to the first character that is no digit; a value with no digit gives 0;
// a missing value gives fallback. A number past 32 bits gives 0xffffffff.
std::uint32_t IniReadInt(const std::vector<IniSection>& sections, std::string_view section, std::string_view key,
                         std::uint32_t fallback);

// The file's sections: empty when it is missing, unreadable or too long.
std::vector<IniSection> LoadIniFile(const std::string& path);
// Replaces section in the file (made when missing); false when the file is
// too long or cannot be written.
bool IniWriteSection(const std::string& path, std::string_view section, const std::vector<std::string>& lines);

}  // namespace tovra
