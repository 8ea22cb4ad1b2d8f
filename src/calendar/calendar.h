#pragma once
// Dates as day numbers: day 0 is 1 January 1600 and the count runs through the
// Gregorian calendar without gaps up to 876581, 31 December 3999. Every date
// comparison in the program is made on these numbers.

#include <cstdint>

#include "util/systemdate.h"

namespace korvelin {

// Stands for a date outside 1600 ... 3999 or one that does not exist.
constexpr std::int32_t kInvalidDay = -1;

// Years 0 ... 99 mean 1900 ... 1999; any other year, negative ones included,
// is returned as it is.
std::int16_t ExpandYear(std::int16_t year);

// Takes the year as given: no two-digit expansion here.
bool IsLeapYear(std::int16_t year);
// These three expand two-digit years first.
std::uint8_t DaysInMonth(std::int16_t month, std::int16_t year);  // 0 outside 1 ... 12
bool IsValidDate(std::int16_t day, std::int16_t month, std::int16_t year);
std::int32_t DayNumber(std::int16_t day, std::int16_t month, std::int16_t year);

// Day number of a date the host gives, such as today's.
std::int32_t DayNumber(const SystemDate& date);

// Captures the current year and month once at start-up; date patterns without
// a year or month field fall back on them.
void InitCalendar(const SystemDate& today);
std::int16_t DefaultYear();
std::uint8_t DefaultMonth();

}  // namespace korvelin
