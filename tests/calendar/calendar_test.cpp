#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace korvelin {
namespace {

using namespace std::chrono;

// The reference count: days since 1600-01-01 in the proleptic Gregorian
// calendar, as the standard library computes it.
std::int32_t ReferenceDay(int y, unsigned m, unsigned d) {
  return static_cast<std::int32_t>(
      (sys_days{year{y} / month{m} / day{d}} - sys_days{year{1600} / January / 1}).count());
}

TEST(CalendarDayNumber, MatchesTheGregorianCountOnEveryDayFrom1600To3999) {
  const sys_days first = year{1600} / January / 1;
  const sys_days last = year{3999} / December / 31;
  for (sys_days d = first; d <= last; d += days{1}) {
    year_month_day date{d};
    auto y = static_cast<std::int16_t>(int{date.year()});
    auto m = static_cast<std::int16_t>(unsigned{date.month()});
    auto dd = static_cast<std::int16_t>(unsigned{date.day()});
    ASSERT_TRUE(IsValidDate(dd, m, y)) << y << '-' << m << '-' << dd;
    ASSERT_EQ(DayNumber(dd, m, y), (d - first).count()) << y << '-' << m << '-' << dd;
  }
}

TEST(CalendarDayNumber, MonthLengthsAndLeapYearsMatchTheGregorianCalendar) {
  for (int y = 1600; y <= 3999; ++y) {
    auto y16 = static_cast<std::int16_t>(y);
    ASSERT_EQ(IsLeapYear(y16), year{y}.is_leap()) << y;
    for (unsigned m = 1; m <= 12; ++m) {
      auto m16 = static_cast<std::int16_t>(m);
      auto length = static_cast<std::int16_t>(unsigned{(year{y} / month{m} / last).day()});
      ASSERT_EQ(DaysInMonth(m16, y16), length) << y << '-' << m;
      // The day after the last is not a date.
      ASSERT_FALSE(IsValidDate(static_cast<std::int16_t>(length + 1), m16, y16)) << y << '-' << m;
    }
  }
}

TEST(CalendarDayNumber, KnownDates) {
  struct Case {
    std::int16_t Day, Month, Year;
    std::int32_t Expected;
  };
  const Case cases[] = {
      {1, 1, 1600, 0},       {31, 1, 1600, 30},      {1, 2, 1600, 31},     {29, 2, 1600, 59},
      {1, 3, 1600, 60},      {28, 2, 1700, 36583},   {1, 3, 1700, 36584},  {1, 1, 2000, 146097},
      {29, 2, 2000, 146156}, {31, 12, 3999, 876581}, {5, 1, 1995, 144275}, {5, 1, 95, 144275},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.Day, c.Month, c.Year), c.Expected)
        << c.Year << '-' << c.Month << '-' << c.Day;
  }
}

TEST(CalendarDayNumber, InvalidDatesGiveMinusOne) {
  struct Case {
    std::int16_t Day, Month, Year;
  };
  const Case cases[] = {
      {31, 12, 1599},  // the day before day 0
      {1, 1, 4000},
      {31, 12, 4000},
      {29, 2, 1900},  // 1900 is no leap year
      {29, 2, 1700},
      {30, 2, 2000},
      {31, 4, 2000},
      {32, 1, 2000},
      {0, 1, 2000},
      {-1, 1, 2000},
      {1, 0, 2000},
      {1, 13, 2000},
      {1, -1, 2000},
      {1, 1, 100},  // three digits are not expanded
      {1, 1, 1599},
      {1, 1, -1},
      // Negative years stay negative: read as signed, -300 plus 1900 would be 1600.
      {1, 1, -300},
      {1, 3, -200},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsValidDate(c.Day, c.Month, c.Year)) << c.Year << '-' << c.Month << '-' << c.Day;
    EXPECT_EQ(DayNumber(c.Day, c.Month, c.Year), kInvalidDay)
        << c.Year << '-' << c.Month << '-' << c.Day;
  }
}

TEST(CalendarDayNumber, TwoDigitYearsMeanNineteenHundredAndSomething) {
  for (std::int16_t yy = 0; yy <= 99; ++yy) {
    auto full = static_cast<std::int16_t>(1900 + yy);
    EXPECT_EQ(ExpandYear(yy), full);
    EXPECT_EQ(DayNumber(1, 1, yy), DayNumber(1, 1, full)) << yy;
    EXPECT_EQ(DayNumber(31, 12, yy), DayNumber(31, 12, full)) << yy;
    EXPECT_EQ(IsValidDate(29, 2, yy), IsValidDate(29, 2, full)) << yy;
  }
  EXPECT_EQ(DayNumber(1, 1, 0), ReferenceDay(1900, 1, 1));
  EXPECT_EQ(ExpandYear(100), 100);
  EXPECT_EQ(ExpandYear(-1), -1);
  EXPECT_EQ(ExpandYear(-300), -300);
  // Unexpanded, -300 is no leap year; wrongly expanded to 1600 it would be one.
  EXPECT_EQ(DaysInMonth(2, -300), 28);
}

TEST(CalendarLeapYear, FollowsTheRulesInOrderIncludingTheFourThousandRule) {
  struct Case {
    std::int16_t Year;
    bool Leap;
  };
  const Case cases[] = {
      {1996, true}, {1999, false}, {1900, false}, {2100, false},  {2000, true},
      {2400, true}, {4000, false}, {8000, false}, {12000, false}, {4004, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.Year), c.Leap) << c.Year;
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 4000), 28);
  EXPECT_EQ(DaysInMonth(0, 2000), 0);
  EXPECT_EQ(DaysInMonth(13, 2000), 0);
}

TEST(CalendarToday, IsTheDayNumberOfTheHostDate) {
  EXPECT_EQ(DayNumber(SystemDate{1998, 1, 31}), ReferenceDay(1998, 1, 31));
  EXPECT_EQ(DayNumber(SystemDate{3999, 12, 31}), 876581);
  EXPECT_EQ(DayNumber(SystemDate{2023, 2, 29}), kInvalidDay);
}

TEST(CalendarToday, StartUpCapturesTheCurrentYearAndMonth) {
  InitCalendar({2031, 7, 15});
  EXPECT_EQ(DefaultYear(), 2031);
  EXPECT_EQ(DefaultMonth(), 7);

  InitCalendar({1999, 12, 1});
  EXPECT_EQ(DefaultYear(), 1999);
  EXPECT_EQ(DefaultMonth(), 12);
}

}  // namespace
}  // namespace korvelin
