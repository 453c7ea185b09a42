// Turns a script file or a text in memory into one token list: removes a "#!"
// first line, joins lines ended by a backslash, follows #line, include and
// includeopt, keeps a "/*" comment open across lines, and stamps every token
// with its source and line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "script/front/source_file_table.h"
#include "script/front/token.h"

namespace tovra {

class LineSource;

// Includes nest at most this deep, so that a file that includes itself,
// directly or through others, fails instead of being read without end.
inline constexpr int kMaxIncludeDepth = 32;

// `tail` always points at the empty link where the next token goes.
using TokenTail = std::unique_ptr<Token>*;

class SourceReader {
 public:
  // Without a table the tokens carry no positions and errors no prefix.
  explicit SourceReader(SourceFileTable* table);
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Finds `name` in the reader's folder and then the table's search path (the
  // name itself when both are empty) and opens it. False when it is not found
  // (no error text) or does not open (the system's text in `error`); also
  // false when a file is open already.
  bool Open(const std::string& name, std::string& error);

  // Every error text begins with "Preprocessor Error: " and the position.
  bool ReadFileTokens(TokenTail& tail, std::string& error);
  bool ReadTextTokens(TokenTail& tail, std::string& error, std::string_view text,
                      const std::string& label);
  bool TokenizeLine(std::string_view line, TokenTail& tail, std::string& error,
                    int& comment_state);

  // "<source>, line <n>: ", or empty without a table.
  std::string PositionPrefix() const;

  // A folder searched before the search path.
  std::string directory;

 private:
  SourceReader(SourceFileTable* table, int depth);
  bool ReadLines(LineSource& lines, bool skip_hash_bang, TokenTail& tail, std::string& error);
  bool LineDirective(std::string_view line, size_t cursor, std::string& error);
  bool IncludeDirective(std::string_view line, size_t cursor, bool optional,
                        TokenTail& tail, std::string& error);
  std::string Prefix(int32_t file, uint32_t line) const;
  std::string Fail(const std::string& message) const;
  std::string ReadFailure() const;

  SourceFileTable* table_;
  int depth_ = 0;
  std::FILE* file_ = nullptr;
  std::string path_;     // the path the open file was opened with
  int32_t source_ = 0;   // number of the current source in the table
  uint32_t line_ = 0;    // the last physical line read
  int32_t comment_source_ = 0;  // where the comment still open began
  uint32_t comment_line_ = 0;
};

}  // namespace tovra
