// One token of script text and the codes the tokenizer gives tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tovra {

// Codes below 100 keep their token text; the others are fully named by their code.
enum TokenCode : int32_t {
  tk_unknown = 0,  // an operator text the language has no use for, such as "&>"
  tk_identifier = 1,
  tk_string = 2,
  tk_number = 3,
  tk_reserved = 51,

  tk_lbrace = 100,
  tk_rbrace = 101,
  tk_lparen = 102,
  tk_rparen = 103,
  tk_comma = 104,
  tk_semicolon = 105,
  tk_lbracket = 106,
  tk_rbracket = 107,
  tk_question = 108,
  tk_colon = 109,
  tk_ellipsis = 110,

  tk_increment = 200,
  tk_decrement = 201,
  tk_minus = 202,
  tk_plus = 203,
  tk_not = 204,
  tk_times = 205,
  tk_divide = 206,
  tk_modulo = 207,
  tk_less = 208,
  tk_greater = 209,
  tk_less_equal = 210,
  tk_greater_equal = 211,
  tk_equal = 212,
  tk_not_equal = 213,
  tk_assign = 214,
  tk_ampersand = 215,
  tk_and = 216,
  tk_and_word = 217,
  tk_or_word = 218,
  tk_bar = 219,
  tk_or = 220,
  tk_not_word = 221,
  tk_plus_assign = 222,
  tk_minus_assign = 223,
  tk_arrow = 224,

  tk_void = 301,
  tk_int = 302,
  tk_string_type = 303,
  tk_dynamic = 304,
  tk_map = 305,
  tk_array = 306,
  tk_of = 307,

  tk_if = 401,
  tk_else = 402,
  tk_while = 403,
  tk_break = 404,
  tk_continue = 405,
  tk_return = 406,
  tk_exit = 407,
  tk_subshell = 408,
  tk_subshellasync = 409,
  tk_for = 410,
  tk_try = 411,
  tk_catch = 412,
  tk_throw = 413,
  tk_do = 414,

  tk_function = 501,
  tk_undefine = 502,

  tk_include = 601,
  tk_includeopt = 602,
  tk_line = 603,
};

// Tokens whose code is at least this carry no text.
inline constexpr int32_t kFirstTextlessCode = 100;

// A token of the list the reader hands the parser. The list owns its tokens and
// frees them one after the other, so a long script cannot exhaust the stack.
struct Token {
  std::string text;
  int32_t code = tk_unknown;
  std::unique_ptr<Token> next;
  int32_t file = 0;   // 1-based number in the source file table, 0 for none
  uint32_t line = 0;  // counted from 1 within that source

  Token() = default;
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  ~Token();
};

}  // namespace tovra
