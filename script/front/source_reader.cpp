/*
 * Turns script files and texts into one chain of tokens stamped with source number and line.
 * Opening a file or reading a text registers it in the table and restarts the line count; the
 * lines are then joined where they end in a backslash and tokenized one logical line at a time. A
 * line that starts with a directive is carried out instead of stored. An include runs a nested
 * reader on the same table and tail, so its tokens land where the directive stood.
 */
#include "script/front/source_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/find_file.h"
#include "script/front/line_source.h"
#include "script/front/tokenizer.h"

namespace tovra {
namespace {

constexpr size_t kReadBuffer = 32 * 1024;
constexpr size_t kMaxSystemText = 512;

// Codes 9 to 13 run from tab to carriage return; unlike isspace, the test does not depend on the
// locale.
bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

size_t SkipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return pos;
}

std::string SystemText(int error_number) {
  std::string text = std::strerror(error_number);
  if (text.size() > kMaxSystemText) text.resize(kMaxSystemText);
  return text;
}

// The folder part of a path ("/" for a name in the root), or empty when it
// names none.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

SourceReader::SourceReader(SourceFileTable* table) : SourceReader(table, 0) {}

SourceReader::SourceReader(SourceFileTable* table, int depth) : table_(table), depth_(depth) {}

SourceReader::~SourceReader() {
  if (file_) std::fclose(file_);
}

// Serves one file per reader, which stays open until the destructor. The reason is appended to the
// error, and a file not found in the folders adds none. With no folders at all the name is used as
// it stands.
bool SourceReader::Open(const std::string& name, std::string& error) {
  if (file_) return false;
  std::string folders = directory;
  const std::string search = table_ ? table_->search_path : std::string();
  if (!folders.empty() && !search.empty()) folders += ',';
  folders += search;

  std::string path = name;
  if (!folders.empty()) {
    path = FindFileInPath(name, folders);
    if (path.empty()) return false;
  }
  // Non-blocking, so that a FIFO named as a script cannot stall the open; only
  // regular files are read, as a device could deliver bytes without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error += SystemText(errno);
    return false;
  }
  struct stat info {};
  // Checks the opened descriptor rather than the path, so the file examined is the one that will
  // be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int why = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    error += SystemText(why);
    return false;
  }
  std::FILE* file = ::fdopen(fd, "r");
  if (!file) {
    // The text is fetched before the close, which could overwrite errno.
    error += SystemText(errno);
    ::close(fd);
    return false;
  }
  std::setvbuf(file, nullptr, _IOFBF, kReadBuffer);
  file_ = file;
  path_ = path;
  // Numbered only once the open has succeeded, so a skipped optional include leaves no entry.
  source_ = table_ ? table_->Add(path) : 0;
  line_ = 0;
  return true;
}

bool SourceReader::ReadFileTokens(TokenTail& tail, std::string& error) {
  if (!file_) return false;
  FileLines lines(file_);
  return ReadLines(lines, true, tail, error);
}

bool SourceReader::ReadTextTokens(TokenTail& tail, std::string& error, std::string_view text,
                                  const std::string& label) {
  source_ = table_ ? table_->Add(label) : 0;
  line_ = 0;
  TextLines lines(text);
  return ReadLines(lines, false, tail, error);
}

// The comment state lives for one call, so a comment may span lines but not run from one source
// into the next.
bool SourceReader::ReadLines(LineSource& lines, bool skip_hash_bang, TokenTail& tail,
                             std::string& error) {
  int comment_state = 0;
  std::string line;
  std::string more;
  for (bool first = true;; first = false) {
    LineResult got = lines.Next(line);
    if (got == LineResult::end) break;
    if (got == LineResult::failed) {
      error = ReadFailure();
      return false;
    }
    ++line_;
    // The skipped line is still counted, so the line after it is number 2.
    if (first && skip_hash_bang && line.size() >= 2 && line.compare(0, 2, "#!") == 0) continue;

    // The joined lines are counted only after the logical line is tokenized,
    // so its tokens and errors carry the number of its first line.
    uint32_t joined = 0;
    while (!line.empty() && line.back() == '\\') {
      line.pop_back();
      got = lines.Next(more);
      if (got == LineResult::end) break;
      if (got == LineResult::failed) {
        error = ReadFailure();
        return false;
      }
      ++joined;
      line += more;
    }
    // Cleared for each logical line, so that the test after tokenizing concerns this line alone
    // and the start of an open comment is remembered for the final error.
    comment_state &= ~kCommentOpenedOnLine;
    if (!TokenizeLine(line, tail, error, comment_state)) return false;
    if (comment_state & kCommentOpenedOnLine) {
      comment_source_ = source_;
      comment_line_ = line_;
    }
    line_ += joined;
  }
  // A comment left open would otherwise swallow the rest of the script unseen.
  if (comment_state & kCommentOpen) {
    error = "Preprocessor Error: " + Prefix(comment_source_, comment_line_) +
            "Ended in the middle of a comment.";
    return false;
  }
  return true;
}

bool SourceReader::TokenizeLine(std::string_view line, TokenTail& tail, std::string& error,
                                int& comment_state) {
  std::string text;
  int32_t code = 0;
  size_t cursor = 0;
  std::string message;
  if (!NextToken(text, code, line, cursor, message, &comment_state)) {
    // No token and no message means the line held nothing more; a message means a bad token.
    if (message.empty()) return true;
    error = Fail(message);
    return false;
  }
  switch (code) {
    case tk_line:
      return LineDirective(line, cursor, error);
    case tk_include:
    case tk_includeopt:
      return IncludeDirective(line, cursor, code == tk_includeopt, tail, error);
    default:
      break;
  }
  // Directives are looked for in the first token alone; from here on whatever the tokenizer
  // returns is stored. Tokens added before an error stay in the chain, which the caller owns.
  do {
    auto token = std::make_unique<Token>();
    if (code < kFirstTextlessCode) token->text = std::move(text);
    token->code = code;
    if (table_) {
      token->file = source_;
      token->line = line_;
    }
    *tail = std::move(token);
    tail = &(*tail)->next;
  } while (NextToken(text, code, line, cursor, message, &comment_state));
  if (!message.empty()) {
    error = Fail(message);
    return false;
  }
  return true;
}

bool SourceReader::LineDirective(std::string_view line, size_t cursor, std::string& error) {
  size_t pos = SkipBlanks(line, cursor);
  if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') {
    error = Fail("Syntax error in #line directive.");
    return false;
  }
  uint64_t number = 0;
  for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) {
    number = number * 10 + static_cast<uint64_t>(line[pos] - '0');
    // Capping at each digit keeps the next multiplication by ten within 64 bits, however long the
    // number is.
    if (number > UINT32_MAX) number = UINT32_MAX;
  }
  // The next physical line gets the number written.
  line_ = static_cast<uint32_t>(number) - 1;
  pos = SkipBlanks(line, pos);
  if (pos < line.size() && line[pos] == '"') {
    const size_t close = line.find('"', pos + 1);
    // Without a closing quote the name is ignored, yet the new line number still applies.
    if (close != std::string_view::npos && table_) {
      source_ = table_->Add(std::string(line.substr(pos + 1, close - pos - 1)));
    }
  }
  return true;
}

bool SourceReader::IncludeDirective(std::string_view line, size_t cursor, bool optional,
                                    TokenTail& tail, std::string& error) {
  const size_t pos = SkipBlanks(line, cursor);
  const char open = pos < line.size() ? line[pos] : '\0';
  // Any other opening character gives no closing one and so ends in the syntax error below.
  const char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
  const size_t end = close ? line.find(close, pos + 1) : std::string_view::npos;
  if (end == std::string_view::npos) {
    error = Fail("Syntax error in include directive.");
    return false;
  }
  const std::string name(line.substr(pos + 1, end - pos - 1));

  // Stops a file that includes itself, and applies to optional includes too.
  if (depth_ >= kMaxIncludeDepth) {
    error = Fail("Include nesting deeper than " + std::to_string(kMaxIncludeDepth) +
                 " levels: " + name);
    return false;
  }
  SourceReader included(table_, depth_ + 1);
  // The quoted form also searches the including file's folder, taken from its real path whatever a
  // line directive said. Inside a text the current source name stands in for the path.
  if (open == '"') {
    std::string current = path_;
    if (!file_ && table_) table_->GetName(source_, current);
    included.directory = FolderOf(current);
  }
  std::string why;
  if (!included.Open(name, why)) {
    // Any failure to open is ignored here, but errors inside an optional file that did open still
    // end the read.
    if (optional) return true;
    error = Fail("Unable to open included file: " + name + (why.empty() ? "" : " (" + why + ")"));
    return false;
  }
  return included.ReadFileTokens(tail, error);
}

std::string SourceReader::PositionPrefix() const { return Prefix(source_, line_); }

std::string SourceReader::Prefix(int32_t source, uint32_t line) const {
  if (!table_) return {};
  std::string name;
  table_->GetName(source, name);
  return name + ", line " + std::to_string(line) + ": ";
}

std::string SourceReader::ReadFailure() const {
  return "Preprocessor Error: General.  Last line read:" + PositionPrefix();
}

std::string SourceReader::Fail(const std::string& message) const {
  return "Preprocessor Error: " + PositionPrefix() + message;
}

}  // namespace tovra
