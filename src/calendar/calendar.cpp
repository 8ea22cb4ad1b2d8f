#include "calendar/calendar.h"

namespace korvelin {
namespace {

constexpr std::int16_t kFirstYear = 1600;
constexpr std::int16_t kLastYear = 3999;

std::int16_t defaultYear = 0;
std::uint8_t defaultMonth = 0;

}  // namespace

// The test is on the unsigned view so that a negative year is left alone and
// stays invalid instead of landing in range.
std::int16_t ExpandYear(std::int16_t year) {
  if (static_cast<std::uint16_t>(year) < 100) return static_cast<std::int16_t>(year + 1900);
  return year;
}

bool IsLeapYear(std::int16_t year) {
  if (year % 4 != 0) return false;
  if (year % 4000 == 0) return false;
  if (year % 100 != 0) return true;
  return year % 400 == 0;
}

std::uint8_t DaysInMonth(std::int16_t month, std::int16_t year) {
  year = ExpandYear(year);
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

bool IsValidDate(std::int16_t day, std::int16_t month, std::int16_t year) {
  year = ExpandYear(year);
  if (day < 1 || year < kFirstYear || year > kLastYear || month < 1 || month > 12) return false;
  return day <= DaysInMonth(month, year);
}

std::int32_t DayNumber(std::int16_t day, std::int16_t month, std::int16_t year) {
  year = ExpandYear(year);
  if (!IsValidDate(day, month, year)) return kInvalidDay;
  // The March-based count below would need year 1599 for these two months.
  if (year == kFirstYear && month == 1) return day - 1;
  if (year == kFirstYear && month == 2) return day + 30;

  // Counting years from March puts the leap day at the end of each year, so
  // month lengths before it follow the fixed (153m + 2) / 5 pattern.
  std::int32_t m = month >= 3 ? month - 3 : month + 9;
  std::int32_t y = (month >= 3 ? year : year - 1) - kFirstYear;
  return (y % 100) * 1461 / 4 + (y / 100) * 146097 / 4 + (153 * m + 2) / 5 + day + 59;
}

std::int32_t DayNumber(const SystemDate& date) {
  return DayNumber(static_cast<std::int16_t>(date.Day), static_cast<std::int16_t>(date.Month),
                   static_cast<std::int16_t>(date.Year));
}

void InitCalendar(const SystemDate& today) {
  defaultYear = static_cast<std::int16_t>(today.Year);
  defaultMonth = static_cast<std::uint8_t>(today.Month);
}

std::int16_t DefaultYear() {
  return defaultYear;
}
std::uint8_t DefaultMonth() {
  return defaultMonth;
}

}  // namespace korvelin
