/*
 * Reports the value layout number compiled into the library exporting it.
 */
#include "values/zqscript_data_version.h"

extern "C" int ZQScriptDataVersion() { return kValueLayoutVersion; }
