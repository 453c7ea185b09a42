// The control ids of the rule dialog and its frequency pages, and its texts.
#pragma once

namespace tovra {

// The dialog.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdStartDate = 1001;
inline constexpr int kIdStartTime = 1086;
inline constexpr int kIdNever = 1010;
inline constexpr int kIdHourly = 1087;
inline constexpr int kIdDaily = 1081;
inline constexpr int kIdWeekly = 1082;
inline constexpr int kIdMonthly = 1083;
inline constexpr int kIdYearly = 1084;
inline constexpr int kIdPageFrame = 1090;
inline constexpr int kIdHoursLabel = 1013;
inline constexpr int kIdHours = 1011;
inline constexpr int kIdMinutesLabel = 1014;
inline constexpr int kIdMinutes = 1012;
inline constexpr int kIdEndAfter = 1015;
inline constexpr int kIdCount = 1045;
inline constexpr int kIdEndBy = 1016;
inline constexpr int kIdUntilDate = 1002;
inline constexpr int kIdUntilTime = 1089;

// The radio button of each frequency choice, Never to Yearly.
inline constexpr int kFrequencyButtons[] = {kIdNever, kIdHourly, kIdDaily, kIdWeekly, kIdMonthly, kIdYearly};

// The pages by frequency choice, Hourly to Yearly (Never has none).
inline constexpr int kPageIds[] = {0, 132, 102, 130, 131, 1007};

// The pages' controls.
inline constexpr int kIdInterval = 1006;
// The day boxes, Sunday to Saturday.
inline constexpr int kDayBoxes[] = {1128, 1134, 1129, 1130, 1131, 1132, 1133};
inline constexpr int kIdOnlyOn = 1135;
inline constexpr int kIdOnlyMonthDays = 1136;
inline constexpr int kIdMonthDays = 1100;
inline constexpr int kIdOnThe = 1137;
inline constexpr int kIdOrdinal = 1096;
inline constexpr int kIdDayKind = 1097;
inline constexpr int kIdOnlyMonths = 1116;
inline constexpr int kIdMonths = 1098;
inline constexpr int kIdOnlyYearDays = 1118;
inline constexpr int kIdYearDays = 1094;
// The note of a numbered day the page cannot show, which it keeps as loaded.
inline constexpr int kIdKeptDay = 1141;

// Texts.
inline constexpr const char* kDateFormat = "%m/%d/%Y";
inline constexpr const char* kTimeFormat = "%I:%M:%S %p";
inline constexpr const char* kPeriodFormat = "%H:%M:%S";
inline constexpr const char* kPatternNotValid = "The recurrence pattern is not valid";
inline constexpr const char* kStartNotValid = "The start time is not valid";
inline constexpr const char* kInvalidStartingTime = "Invalid starting time";
// Before it the numbered day as the rule writes it ("5FR").
inline constexpr const char* kKeptDayNote = ": kept, not editable here";

}  // namespace tovra
