// Prints a syntax tree as compact S-expressions, so that tests can pin its
// shape in one line: (+ a (* b c)), (if c (expr x) -).
#pragma once

#include <string>

#include "script/front/syntax_tree.h"

namespace tovra {

std::string PrintExpr(const ExprNode* node);    // "-" for none
std::string PrintStmt(const StmtNode* node);    // "-" for none

}  // namespace tovra
