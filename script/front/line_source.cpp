/*
 * Splits memory by an offset and a stream by one character of look-ahead, with the same result:
 * two line ends in a row give an empty line, and a last line without a line end still counts.
 */
#include "script/front/line_source.h"

namespace tovra {

LineResult TextLines::Next(std::string& line) {
  if (pos_ >= text_.size()) return LineResult::end;
  const size_t end = text_.find_first_of("\r\n", pos_);
  if (end == std::string_view::npos) {
    line.assign(text_.substr(pos_));
    pos_ = text_.size();
    return LineResult::line;
  }
  line.assign(text_.substr(pos_, end - pos_));
  pos_ = end + 1;
  if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return LineResult::line;
}

LineResult FileLines::Next(std::string& line) {
  line.clear();
  int c = std::getc(file_);
  if (c == EOF) return std::ferror(file_) ? LineResult::failed : LineResult::end;
  for (; c != EOF; c = std::getc(file_)) {
    if (c == '\n') return LineResult::line;
    if (c == '\r') {
      const int n = std::getc(file_);
      // The character after a lone carriage return belongs to the next line.
      if (n != '\n' && n != EOF) std::ungetc(n, file_);
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  // A read error after some characters reports failed, though the line holds the part already
  // read.
  return std::ferror(file_) ? LineResult::failed : LineResult::line;
}

}  // namespace tovra
