/*
 * Answers the constant 4 under an unmangled C name.
 */
#include "values/ZQScriptDataVersion.h"

extern "C" int ZQScriptDataVersion() { return 4; }
