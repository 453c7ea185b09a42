/*
 * Reads a US-style date, a time or both from text, and accepts it only when nothing is left over.
 * Tokens first cuts the text into numbers, words and single marks, dropping white space. Reader
 * then walks the tokens with one position: small steps such as Number and Mark move it only on a
 * match, and Date and Time build the accepted forms from them.
 */
#include "platform/us_date_text.h"

#include <string_view>
#include <vector>

#include "platform/ascii_case.h"

namespace tovra {
namespace {

// Letters, digits and white space by ASCII alone, so no locale changes them.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Token {
  enum Kind { number, word, mark } kind;
  std::string_view text;
  int value = 0;  // numbers of up to 9 digits; longer ones fit no field
};

// The pieces are views into text, which must outlive them. Blanks only separate: "5pm" and "5 pm"
// both give 5 and pm.
std::vector<Token> Tokens(std::string_view text) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    if (IsBlank(text[i])) {
      ++i;
    } else if (IsDigit(text[i])) {
      int value = 0;
      while (i < text.size() && IsDigit(text[i])) {
        // Nine digits fit an int; further ones are skipped, so a long run cannot overflow.
        if (i - start < 9) value = value * 10 + (text[i] - '0');
        ++i;
      }
      out.push_back({Token::number, text.substr(start, i - start), value});
    } else if (IsLetter(text[i])) {
      while (i < text.size() && IsLetter(text[i])) ++i;
      out.push_back({Token::word, text.substr(start, i - start)});
    } else {
      out.push_back({Token::mark, text.substr(i++, 1)});
    }
  }
  return out;
}

constexpr std::string_view kMonths[12] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};

class Reader {
 public:
  explicit Reader(std::string_view text) : tokens_(Tokens(text)) {}

  bool Whole(DateTimeText& out) {
    bool iso = false;
    // A failed Date leaves the position at the start, so a lone time is still read. After an ISO
    // date a t may stand before the time, as in "2024-03-05T10:20".
    if (Date(out, iso)) {
      out.has_date = true;
      if (AtEnd()) return true;
      if (iso) Word("t");
    }
    return Time(out) && AtEnd();
  }

 private:
  bool AtEnd() const { return at_ == tokens_.size(); }

  bool Number(size_t min_digits, size_t max_digits, int& value) {
    if (AtEnd() || tokens_[at_].kind != Token::number) return false;
    const size_t digits = tokens_[at_].text.size();
    // Counts digits as written, not the value: "007" does not fit a field of one or two.
    if (digits < min_digits || digits > max_digits) return false;
    value = tokens_[at_++].value;
    return true;
  }

  bool Mark(char c) {
    if (AtEnd() || tokens_[at_].kind != Token::mark || tokens_[at_].text[0] != c) return false;
    ++at_;
    return true;
  }

  // True in both cases, so it can stand inside an && chain.
  bool OptionalMark(char c) {
    Mark(c);
    return true;
  }

  bool Word(std::string_view word) {
    if (AtEnd() || tokens_[at_].kind != Token::word || !EqualNoCase(tokens_[at_].text, word)) return false;
    ++at_;
    return true;
  }

  // A month's English name, in full or in its first three letters.
  bool Month(int& month) {
    if (AtEnd() || tokens_[at_].kind != Token::word) return false;
    const std::string_view w = tokens_[at_].text;
    for (int m = 0; m < 12; ++m) {
      // "mar" and "march" fit, "marc" does not.
      if (EqualNoCase(w, kMonths[m]) || EqualNoCase(w, kMonths[m].substr(0, 3))) {
        month = m + 1;
        ++at_;
        return true;
      }
    }
    return false;
  }

  bool Year(int& year) {
    if (Number(4, 4, year)) return true;
    if (!Number(2, 2, year)) return false;
    // 29 becomes 2029 and 30 becomes 1930.
    year += year < 30 ? 2000 : 1900;
    return true;
  }

  // Each form from the same start; the position moves only when one fits.
  bool Date(DateTimeText& out, bool& iso) {
    const size_t start = at_;
    // A form can fail halfway, as "5 Mar 2024" does at the missing slash; going back lets the next
    // one start from the same token. Whatever a failed form put in y, m or d is overwritten by the
    // one that fits.
    auto fits = [&](bool matched) {
      if (!matched) at_ = start;
      return matched;
    };
    int y = 0, m = 0, d = 0;
    if (fits(Number(1, 2, m) && Mark('/') && Number(1, 2, d) && Mark('/') && Year(y))) {
    } else if (fits(Number(4, 4, y) && Mark('-') && Number(1, 2, m) && Mark('-') && Number(1, 2, d))) {
      iso = true;
    } else if (!fits(Month(m) && Number(1, 2, d) && OptionalMark(',') && Year(y)) &&
               !fits(Number(1, 2, d) && Month(m) && OptionalMark(',') && Year(y))) {
      return false;
    }
    out.year = y;
    out.month = m;
    out.day = d;
    return true;
  }

  bool Time(DateTimeText& out) {
    int h = 0, m = 0, s = 0;
    if (!Number(1, 2, h) || !Mark(':') || !Number(1, 2, m)) return false;
    // Seconds may be left out, but a second colon must be followed by them.
    if (Mark(':') && !Number(1, 2, s)) return false;
    const bool am = Word("am");
    const bool pm = !am && Word("pm");
    if (am || pm) {
      if (h < 1 || h > 12) return false;
      // 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15.
      h = h % 12 + (pm ? 12 : 0);
    }
    out.hour = h;
    out.minute = m;
    out.second = s;
    return true;
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
};

}  // namespace

bool ReadUsDateTimeText(const char* text, DateTimeText& out) {
  if (text == nullptr) return false;
  // Whole may fill in the date before the time fails, so it works on a separate result and out
  // changes only on success.
  DateTimeText read;
  if (!Reader(text).Whole(read)) return false;
  out = read;
  return true;
}

}  // namespace tovra
