// The basic types of script values. The numbers are part of the value layout
// shared with extension libraries, so they never change.
#pragma once

#include <cstdint>

// A fixed 32-bit underlying type: out-of-range numbers (SetType(-1), a cast
// to type 9) are legal values of the enumeration and are refused by the code.
enum basic_type : std::int32_t {
  bt_void = 0,
  bt_string = 1,
  bt_int = 2,
  bt_dynamic = 3,  // a declared type only: never the type of a value
  bt_array = 4,
  bt_map = 5,
};
