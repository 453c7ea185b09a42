// The service's log file: one line per record, appended by whole lines.
//
//   Www Mmm dd hh:mm:ss yyyy: message\r\n
//
// The time is local, in ctime(3) form; the line end is left out when the
// message already ends with "\n".
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tovra {

// The local time in ctime(3) form without its line end ("" past year 9999).
std::string CtimeText(std::time_t when);
std::string LogFileLine(std::time_t when, std::string_view message);

// Creates the folders above a log file path that does not exist yet.
void CreateLogFolder(const std::string& path);

}  // namespace tovra
