#include "script/builtins/string_builtins.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/ascii_case.h"
#include "script/builtins/builtin_args.h"
#include "script/builtins/pattern_match.h"
#include "script/front/tokenizer.h"

namespace tovra::builtin {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The text of a one-text call.
bool OneText(DataValue** args, int argc, std::string_view& text) {
  return argc == 1 && TextArg(args[0], text);
}

// The text and the count of a (text, int) call.
bool TextAndInt(DataValue** args, int argc, std::string_view& text, std::int64_t& n) {
  return argc == 2 && TextArg(args[0], text) && IntArg(args[1], n);
}

bool TwoTexts(DataValue** args, int argc, std::string_view& a, std::string_view& b) {
  return argc == 2 && TextArg(args[0], a) && TextArg(args[1], b);
}

std::string_view WithoutLeadingSpace(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view WithoutTrailingSpace(std::string_view text) {
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The text of a one-text call, changed; the empty text for another call.
template <class Change>
DataValue* Changed(DataValue** args, int argc, Change change) {
  std::string_view text;
  return NewText(OneText(args, argc, text) ? std::string(change(text)) : std::string());
}

// A count of bytes cut to 0..size.
size_t Clamp(std::int64_t n, size_t size) {
  return n < 0 ? 0 : static_cast<size_t>(std::min<std::uint64_t>(n, size));
}

// The pieces of text between the delimiters, an empty piece where two meet
// or the text begins with one; none after a delimiter that ends the text.
template <class Take>
void ForEachPiece(std::string_view rest, std::string_view delimiter, Take take) {
  const bool one_char = delimiter.size() == 1;
  while (!rest.empty()) {
    const size_t at = one_char ? rest.find(delimiter.front()) : rest.find(delimiter);
    take(rest.substr(0, at));
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + delimiter.size());
  }
}

}  // namespace

DataValue* StringLength(DataValue** args, int argc) {
  std::string_view text;
  return NewInt(OneText(args, argc, text) ? static_cast<std::int64_t>(text.size()) : 0);
}

DataValue* LeftString(DataValue** args, int argc) {
  std::string_view text;
  std::int64_t n = 0;
  if (!TextAndInt(args, argc, text, n)) return NewText("");
  return NewText(text.substr(0, Clamp(n, text.size())));
}

DataValue* RightString(DataValue** args, int argc) {
  std::string_view text;
  std::int64_t n = 0;
  if (!TextAndInt(args, argc, text, n)) return NewText("");
  return NewText(text.substr(text.size() - Clamp(n, text.size())));
}

DataValue* MidString(DataValue** args, int argc) {
  std::string_view text;
  std::int64_t first = 0, count = 0;
  if (argc != 3 || !TextArg(args[0], text) || !IntArg(args[1], first) || !IntArg(args[2], count))
    return NewText("");
  const size_t start = Clamp(first, text.size());
  const size_t rest = text.size() - start;
  return NewText(text.substr(start, count < 0 ? rest : Clamp(count, rest)));
}

DataValue* StringPatternMatch(DataValue** args, int argc) {
  std::string_view text, pattern;
  if (!TwoTexts(args, argc, text, pattern)) return nullptr;
  return NewInt(PatternMatch(text, pattern));
}

DataValue* StringPatternMatchNoCase(DataValue** args, int argc) {
  std::string_view text, pattern;
  if (!TwoTexts(args, argc, text, pattern)) return nullptr;
  return NewInt(PatternMatchNoCase(text, pattern));
}

DataValue* StringToInt(DataValue** args, int argc) {
  std::string_view text;
  return NewInt(OneText(args, argc, text) ? LiteralToInt64(text) : 0);
}

DataValue* IntToString(DataValue** args, int argc) {
  std::int64_t value = 0, base64 = 0;
  if (argc != 2 || !IntArg(args[0], value) || !IntArg(args[1], base64)) return NewText("");
  const std::int32_t base = static_cast<std::int32_t>(base64);
  if (base < 2 || base > 36) return NewText("");
  // The magnitude in unsigned arithmetic, so that the most negative number has one.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
  std::string digits;
  do {
    digits.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  if (value < 0) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return NewText(digits);
}

DataValue* SplitString(DataValue** args, int argc) {
  DataValue* parts = NewEmpty(bt_array);
  std::string_view text, delimiter;
  if (!TwoTexts(args, argc, text, delimiter)) return parts;
  // Counted first, so that the array is allocated once at its size: growing
  // a long array step by step would copy its slots again and again.
  size_t count = text.size();
  if (!delimiter.empty()) {
    count = 0;
    ForEachPiece(text, delimiter, [&count](std::string_view) { ++count; });
  }
  parts->Reserve(static_cast<int>(std::min<size_t>(count, INT_MAX)));
  // The pieces go in in batches, whose short texts share blocks.
  std::string_view batch[64];
  int held = 0;
  const auto take = [&](std::string_view piece) {
    batch[held++] = piece;
    if (held == 64) {
      parts->AddTexts(batch, held);
      held = 0;
    }
  };
  if (delimiter.empty()) {
    for (size_t i = 0; i < text.size(); ++i) take(text.substr(i, 1));
  } else {
    ForEachPiece(text, delimiter, take);
  }
  parts->AddTexts(batch, held);
  return parts;
}

DataValue* UpperCase(DataValue** args, int argc) { return Changed(args, argc, AsciiUpper); }
DataValue* LowerCase(DataValue** args, int argc) { return Changed(args, argc, AsciiLower); }
DataValue* TrimLeft(DataValue** args, int argc) { return Changed(args, argc, WithoutLeadingSpace); }
DataValue* TrimRight(DataValue** args, int argc) { return Changed(args, argc, WithoutTrailingSpace); }

DataValue* TrimQuotes(DataValue** args, int argc) {
  std::string_view text;
  if (!OneText(args, argc, text)) return NewText("");
  text = WithoutTrailingSpace(WithoutLeadingSpace(text));
  if (!text.empty() && text.front() == '"' && text.back() == '"')
    text = text.size() == 1 ? std::string_view() : text.substr(1, text.size() - 2);
  return NewText(text);
}

DataValue* FindString(DataValue** args, int argc) {
  std::string_view text, search;
  if (!TwoTexts(args, argc, text, search)) return NewInt(-1);
  const size_t at = text.find(search);
  return NewInt(at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at));
}

DataValue* CompareNoCase(DataValue** args, int argc) {
  std::string_view first, second;
  if (!TwoTexts(args, argc, first, second)) return NewInt(0);
  // Both views end where the values' own texts end, at a zero byte.
  return NewInt(tovra::CompareNoCase(first.data(), second.data()));
}

}  // namespace tovra::builtin
