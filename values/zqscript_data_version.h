// The number of the value layout. Every library that builds values with its
// own copy of the value code exports its own copy of this function; the
// engine refuses an extension library whose number differs from its own.
#pragma once

extern "C" int ZQScriptDataVersion();
