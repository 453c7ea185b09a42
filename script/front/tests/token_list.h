// The tokens of a text as the reader makes them without a table, for tests
// that call the parser's token-level entry points.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/front/source_reader.h"

namespace tovra {

inline std::unique_ptr<Token> Tokens(const std::string& text) {
  std::unique_ptr<Token> head;
  TokenTail tail = &head;
  std::string error;
  SourceReader reader(nullptr);
  EXPECT_TRUE(reader.ReadTextTokens(tail, error, text, "Expression String")) << error;
  return head;
}

}  // namespace tovra
