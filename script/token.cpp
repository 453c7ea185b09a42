#include "script/token.h"

#include "script/owned_list.h"

namespace tovra {

// Destroying a token hands the chain after it to FreeChain.
Token::~Token() { FreeChain(next); }

}  // namespace tovra
