// Physical lines of a script file or of a text in memory. A line ends at a
// line feed, a carriage return and line feed, or a carriage return alone; a
// line end at the very end starts no further line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace tovra {

enum class LineResult { line, end, failed };

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line end.
  virtual LineResult Next(std::string& line) = 0;
};

class TextLines : public LineSource {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  LineResult Next(std::string& line) override;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Reads from a file the caller keeps open.
class FileLines : public LineSource {
 public:
  explicit FileLines(std::FILE* file) : file_(file) {}
  LineResult Next(std::string& line) override;

 private:
  std::FILE* file_;
};

}  // namespace tovra
