// The number of the value layout. Every library that builds values with its
// own copy of the value code exports its own copy of this function; the
// engine refuses an extension library whose number differs from its own.
// The number goes up whenever a representation, a payload or a handle changes
// shape, so that a library built against an older layout is refused.
#pragma once

inline constexpr int kValueLayoutVersion = 7;

extern "C" int ZQScriptDataVersion();
