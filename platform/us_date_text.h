// The date and time texts that scripts for this kind of station write, read
// the same in every locale (the station's service runs under the C locale):
//   dates      1/15/2001, 01/15/01 (month/day/year), 2001-01-15,
//              January 15, 2001, Jan 15 2001, 15 Jan 2001, 15 January, 2001
//   times      8:05, 08:05:30, 8:05 PM, 8:05:30pm
//   together   a date, then a time (after a blank, or "T" after 2001-01-15)
// Month names are English, in full or in three letters, in any letter case.
// Years have two or four digits; a two-digit year means 1930 to 2029.
#pragma once

namespace tovra {

struct DateTimeText {
  bool has_date = false;
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// False when the text is none of these forms (white space around it aside)
// or names an impossible hour with AM or PM. Month and day are not checked
// against each other here.
bool ReadUsDateTimeText(const char* text, DateTimeText& out);

}  // namespace tovra
