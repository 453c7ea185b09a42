// The technical-support text that the installation puts in its "dat" folder:
// the REG_SZ value InstallBase of HKEY_LOCAL_MACHINE
// "Software\Vequor\Tovra\Setup" followed by "/dat/TechSupport.txt".
#pragma once

#include <string>
#include <string_view>

namespace tovra {

inline constexpr char kSetupKey[] = "Software\\Vequor\\Tovra\\Setup";
inline constexpr char kInstallBaseValue[] = "InstallBase";
inline constexpr char kTechSupportFile[] = "/dat/TechSupport.txt";

// The file's path; empty when InstallBase cannot be read.
std::string TechSupportPath();

// true when path names a regular file this process may read: a folder, which
// an access test alone would pass, does not count.
bool TechSupportReadable(const std::string& path);

// The text the page shows: every line without its line end (LF or CR LF),
// each followed by "\r\n"; "Error opening " and the path when the file cannot
// be read.
std::string TechSupportText(const std::string& path);

// The bytes of the file as the page shows them: each line without its line
// end (LF, or CR LF), followed by "\r\n"; a CR elsewhere stays in its line.
std::string SupportLines(std::string_view bytes);

}  // namespace tovra
