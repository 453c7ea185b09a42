/*
 * Hands the tokens after a destroyed one to FreeChain, avoiding nested destructors.
 */
#include "script/front/token.h"

#include "script/front/owned_list.h"

namespace tovra {

Token::~Token() { FreeChain(next); }

}  // namespace tovra
