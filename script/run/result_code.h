// The code that every evaluation and every statement answers. Statements,
// loops, try/catch and the end of a run decide what to do by it.
#pragma once

namespace tovra {

enum ResultCode : int {
  RC_OK = 1,               // success; the holder has the value
  RC_INTERNAL = 2,         // bad tree; error text set
  RC_EXIT = 3,             // "exit" ran; the exit value is in the context
  RC_ERROR = 4,            // runtime error; error text set
  RC_BREAK = 5,
  RC_CONTINUE = 6,
  RC_RETURN = 7,           // "return" inside a function
  RC_ABORTED = 8,          // the engine is shutting down or the run was stopped
  RC_NO_LVALUE = 9,        // an existing target was asked for and is missing
  RC_USER_EXCEPTION = 10,  // "throw" with a value; the value is in the context
  RC_RETHROW = 11,         // "throw" without a value
};

}  // namespace tovra
