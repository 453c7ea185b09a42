/*
 * Builds the text of a log record and prepares the folder for its file: LogFileLine puts
 * CtimeText's time before the message, and CreateLogFolder makes what lies above the last slash.
 */
#include "service/log_file.h"


#include "platform/files.h"

namespace tovra {

std::string CtimeText(std::time_t when) {
  char buffer[32];
  if (!ctime_r(&when, buffer)) return {};
  std::string text = buffer;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string LogFileLine(std::time_t when, std::string_view message) {
  std::string line = CtimeText(when);
  line += ": ";
  line += message;
  // The empty() test comes first because back() needs at least one character.
  if (message.empty() || message.back() != '\n') line += "\r\n";
  return line;
}

void CreateLogFolder(const std::string& path) {
  if (PathExists(path)) return;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  CreateDirectoryTree(path.substr(0, slash));
}

}  // namespace tovra
