// Types, function declaration texts and argument lists.
#include "script/front/parser_support.h"
#include "script/front/tokenizer.h"

namespace tovra {

// Without a file table or a token the prefix is empty, and Fail then gives the bare message.
std::string ScriptParser::Prefix(const Token* at) const {
  if (!table_ || !at) return {};
  std::string name;
  table_->GetName(at->file, name);
  return "Syntax Error: " + name + ", line " + std::to_string(at->line) + ": ";
}

// The constant false lets a caller set the error and leave in one return statement. Earlier error
// text is replaced.
bool ScriptParser::Fail(std::string& error, const Token* at, std::string_view message) const {
  error = Prefix(at);
  error += message;
  return false;
}

// Works on its own cursor, so next keeps its old value when parsing fails.
bool ScriptParser::ParseType(const Token* first, std::optional<DataType>& type,
                             const Token*& next, std::string& error) {
  return CatchMemoryError(error, false, [&] {
    const Token* tok = first;
    if (!Type(tok, type, error)) return false;
    next = tok;
    return true;
  });
}

// A missing type is not an error here: the result is true with an empty type and the cursor
// unmoved, and each caller decides whether it needs one. False means that something went wrong
// after "of".
bool ScriptParser::Type(const Token*& tok, std::optional<DataType>& type, std::string& error) {
  type.reset();
  if (!IsTypeWord(tok)) return true;
  const Token* at = tok;
  // A type word without a case of its own becomes bt_void.
  const auto basic = [&] {
    switch (at->code) {
      case tk_int: return bt_int;
      case tk_string_type: return bt_string;
      case tk_dynamic: return bt_dynamic;
      case tk_map: return bt_map;
      case tk_array: return bt_array;
      default: return bt_void;
    }
  }();
  tok = After(tok);
  DataType result;
  // The element type is optional: a plain "array" or "map" takes the branch below without one. For
  // "array of array of int" the inner call returns "array of int", which becomes the element type
  // of the outer array.
  if ((basic == bt_array || basic == bt_map) && Is(tok, tk_of)) {
    // "array of array of ..." recurses once per word.
    if (depth_ >= kMaxParseNesting) return Fail(error, tok, kTooDeep);
    Nesting nesting(depth_);
    tok = After(tok);
    std::optional<DataType> element;
    if (!Type(tok, element, error)) return false;
    if (!element) {
      return Fail(error, at, basic == bt_array
                                 ? "\"array of\" is not followed by a valid type name."
                                 : "\"map of\" is not followed by a valid type name.");
    }
    result.SetType(basic, &*element);
  } else {
    result.SetType(basic);
  }
  type = std::move(result);
  return true;
}

// Reads a text such as "int StringLength( string Str )" into the return type int, the name and a
// list of one argument. The name, return type and arguments are assigned together at the end, so a
// failed parse leaves them as they were.
bool ScriptParser::ParseDeclaration(std::string_view text, std::string& name,
                                    DataType& return_type,
                                    std::unique_ptr<ArgumentDeclaration>& arguments,
                                    std::string& error) {
  // One parser object runs one parse at a time, since its methods share members such as depth_ and
  // table_.
  if (busy_) {
    error = "Internal Parser Error";
    return false;
  }
  Parse parse(*this, nullptr);
  error.clear();
  return CatchMemoryError(error, false, [&] {
    // A declaration is one text without positions; a comment must close in it.
    std::unique_ptr<Token> head;
    std::unique_ptr<Token>* tail = &head;
    std::string token_text;
    int32_t code = 0;
    size_t cursor = 0;
    std::string message;
    while (NextToken(token_text, code, text, cursor, message, nullptr)) {
      auto token = std::make_unique<Token>();
      // Codes from kFirstTextlessCode upwards are told apart by code alone, so their spelling is
      // dropped.
      if (code < kFirstTextlessCode) token->text = std::move(token_text);
      token->code = code;
      *tail = std::move(token);
      tail = &(*tail)->next;
    }
    // NextToken returns false both at the end and on an error; only the message tells them apart.
    if (!message.empty()) {
      error = message;
      return false;
    }

    const Token* tok = head.get();
    std::optional<DataType> type;
    if (!Type(tok, type, error)) return false;
    if (!tok) {
      error = "Unexpected end of script while reading function definition.";
      return false;
    }
    if (tok->code != tk_identifier) {
      error = "Invalid identifier as function name while reading function definition.";
      return false;
    }
    std::string parsed_name = tok->text;
    tok = After(tok);
    if (!Is(tok, tk_lparen)) {
      error = "Missing '(' while reading function definition.";
      return false;
    }
    tok = After(tok);
    std::unique_ptr<ArgumentDeclaration> list;
    // Empty parentheses have to be caught first, because Arguments demands at least one entry.
    // They leave the list null.
    if (!Is(tok, tk_rparen)) {
      if (!Arguments(tok, list, error)) return false;
      if (!Is(tok, tk_rparen)) {
        error = "Missing ')' while reading function definition.";
        return false;
      }
    }
    name = std::move(parsed_name);
    // The return type may be left out, as in "Foo( int a )", which gives a default DataType.
    return_type = type ? *type : DataType();
    arguments = std::move(list);
    return true;
  });
}

// Starts at the first argument, after the opening parenthesis, and stops at the first token that
// does not continue the list. Checking for the closing parenthesis is left to the caller.
bool ScriptParser::ParseArgumentList(const Token* first, std::unique_ptr<ArgumentDeclaration>& list,
                                     const Token*& next, std::string& error) {
  return CatchMemoryError(error, false, [&] {
    const Token* tok = first;
    if (!Arguments(tok, list, error)) return false;
    next = tok;
    return true;
  });
}

bool ScriptParser::Arguments(const Token*& tok, std::unique_ptr<ArgumentDeclaration>& list,
                             std::string& error) {
  if (!tok) {
    error = "Error in argument list.";
    return false;
  }
  std::unique_ptr<ArgumentDeclaration> head;
  std::unique_ptr<ArgumentDeclaration>* tail = &head;
  bool optional_seen = false;
  for (;;) {
    const Token* at = tok;
    auto argument = std::make_unique<ArgumentDeclaration>();
    // The ellipsis becomes a last record with no type, name or default filled in. It skips the
    // check on required arguments, so "int a = 1, ..." is accepted.
    if (Is(tok, tk_ellipsis)) {
      tok = After(tok);
      if (Is(tok, tk_comma)) {
        return Fail(error, at,
                    "Error in argument list - ellipsis (\"...\") must be the last argument.");
      }
      *tail = std::move(argument);
      break;
    }
    std::optional<DataType> type;
    if (!Type(tok, type, error)) return false;
    if (!type) return Fail(error, at, "Missing or invalid type name in argument list.");
    // "void" is a valid type word to Type, so it has to be refused separately here.
    if (type->GetBasicType() == bt_void) {
      return Fail(error, at, "Function argument has invalid type (void).");
    }
    argument->type = *type;

    Expr declarator;
    // The name and its default are read as an ordinary assignment expression: "int a = 2 + 3"
    // gives an assignment of the sum to the variable a. This level stops at a comma, which
    // therefore separates arguments.
    if (!Assignment(tok, declarator, error)) return false;
    const ExprNode& node = *declarator.node;
    if (node.kind == ex_variable) {
      if (optional_seen) {
        return Fail(error, at,
                    "Error in argument list - a required argument may not follow an optional one.");
      }
      argument->name = node.name;
    } else if (node.kind == ex_assign && node.op == op_assign && node.first->kind == ex_variable) {
      argument->name = node.first->name;
      DataValue value;
      // The default is computed once, at parse time, so it cannot name a variable or call a
      // function.
      if (!FoldConstant(*node.second, value)) {
        return Fail(error, at, "Error in argument list - unable to evaluate default value.");
      }
      // Casting in place gives the stored default the declared type of the argument.
      if (!value.Cast(&argument->type)) {
        return Fail(error, at, "Default argument value does not match type.");
      }
      argument->default_value = value;
      optional_seen = true;
    } else {
      // Other expressions end here, for example "int 5" or "int a += 1".
      return Fail(error, at, "Error in argument list - invalid argument.");
    }
    *tail = std::move(argument);
    tail = &(*tail)->next;
    if (!Is(tok, tk_comma)) break;
    tok = After(tok);
  }
  list = std::move(head);
  return true;
}

}  // namespace tovra
