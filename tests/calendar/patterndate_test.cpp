#include "calendar/patterndate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "calendar/calendar.h"

namespace korvelin {
namespace {

std::int32_t ReferenceDay(int y, int m, int d) {
  using namespace std::chrono;
  if (y < 100) y += 1900;
  return static_cast<std::int32_t>(
      (sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}} -
       sys_days{year{1600} / January / 1})
          .count());
}

// The current date is 15 July 2031 throughout, so that fields falling back on
// it cannot be mistaken for fields read from the value.
class PatternDate : public ::testing::Test {
 protected:
  void SetUp() override { InitCalendar({2031, 7, 15}); }
};

struct DateCase {
  std::string Pattern;
  std::string Value;
  std::int16_t Day, Month, Year;
  bool Valid;
};

// Each case read by ParseDate and TextToDayNumber, the latter checked
// against the reference day count.
template <std::size_t N>
void ExpectDates(const DateCase (&cases)[N]) {
  for (const DateCase& c : cases) {
    SCOPED_TRACE("pattern \"" + c.Pattern + "\", value \"" + c.Value + "\"");
    std::int16_t day = 0, month = 0, year = 0;
    EXPECT_EQ(ParseDate(c.Pattern, c.Value, day, month, year), c.Valid);
    EXPECT_EQ(day, c.Day);
    EXPECT_EQ(month, c.Month);
    EXPECT_EQ(year, c.Year);
    EXPECT_EQ(TextToDayNumber(c.Pattern, c.Value),
              c.Valid ? ReferenceDay(c.Year, c.Month, c.Day) : kInvalidDay);
  }
}

TEST_F(PatternDate, ReadsFieldsFromTheLetteredPositions) {
  const std::string forty = "yyyy-mm-dd" + std::string(30, '.');
  const std::string fortyValue = "1998-01-31" + std::string(30, ' ');
  const DateCase cases[] = {
      {"yyyy-mm-dd", "1998-01-31", 31, 1, 1998, true},
      // Separator positions are never compared with the value.
      {"yyyy-mm-dd", "1998/01/31", 31, 1, 1998, true},
      {"yyyy-mm-dd", "1998x01731", 31, 1, 1998, true},
      // Letters in either case, mixed even within a run.
      {"YYYY-MM-DD", "1998-01-31", 31, 1, 1998, true},
      {"yYyY-Mm-dD", "1998-01-31", 31, 1, 1998, true},
      {"dd.mm.yyyy", "05.01.1998", 5, 1, 1998, true},
      // Blanks inside a digit field are dropped, wherever they sit.
      {"yyyy-mm-dd", "1998-01- 5", 5, 1, 1998, true},
      {"yyyy-mm-dd", "1998-01-5 ", 5, 1, 1998, true},
      {"yyyy-mm-dd", "19 8-01-05", 5, 1, 198, false},
      // Two-digit years are kept as written and expanded when validated.
      {"yyyy-mm-dd", "0095-01-05", 5, 1, 95, true},
      {"dd.mm.yy", "05.01.95", 5, 1, 95, true},
      {"dd.mm.yy", "29.02.00", 29, 2, 0, false},  // 1900 had no 29 February
      // Digit fields take a sign and the $ hexadecimal form.
      {"yyyy-mm-dd", "$7CE-01-31", 31, 1, 1998, true},
      {"yyyy-mm-dd", "$7ce-01-31", 31, 1, 1998, true},
      {"yyyy-mm-dd", "1998-+1-05", 5, 1, 1998, true},
      {"yyyy-mm-dd", "1998-01--5", -5, 1, 1998, false},
      // A number beyond the 16-bit field is unusable, never its low bits (1998).
      {"yyyyyy-mm-dd", "067534-01-05", 5, 1, -1, false},
      {"yyyyyy-mm-dd", "032767-01-05", 5, 1, 32767, false},
      {"yyyyyy-mm-dd", "$107CE-01-05", 5, 1, -1, false},
      // Present but unusable fields are -1.
      {"yyyy-mm-dd", "1998-  -05", 5, -1, 1998, false},
      {"yyyy-mm-dd", "    -01-05", 5, 1, -1, false},
      {"yyyy-mm-dd", "1998-0x-05", 5, -1, 1998, false},
      {"yyyy-mm-dd", "1998-01-$ ", -1, 1, 1998, false},
      {"yyyy-mm-dd", "1998-02-30", 30, 2, 1998, false},
      {"yyyy-mm-dd", "1998-13-01", 1, 13, 1998, false},
      // Only the first run of a letter is read, in whichever case it comes first.
      {"dd.mm.yyyy (d)", "05.01.1998 (9)", 5, 1, 1998, true},
      {"D yyyy-mm-dd", "9 1998-01-05", 9, 1, 1998, true},
      // Absent fields fall back on day 1 and the current month and year.
      {"dd", "05", 5, 7, 2031, true},
      {"yyyy-mm", "1998-03", 1, 3, 1998, true},
      {"mm", "02", 1, 2, 2031, true},
      {"", "", 1, 7, 2031, true},
      // A value of another length leaves every field at its default.
      {"yyyy-mm-dd", "1998-01-3", 1, 7, 2031, true},
      {"yyyy-mm-dd", "1998-01-311", 1, 7, 2031, true},
      {"yyyy-mm-dd", "", 1, 7, 2031, true},
      // Both are cut to 40 characters before their lengths are compared.
      {forty + "zzzzz", fortyValue, 31, 1, 1998, true},
      {forty, fortyValue + "!", 31, 1, 1998, true},
  };
  ExpectDates(cases);
}

TEST_F(PatternDate, AbsentFieldsFollowTheCapturedMonthAndYear) {
  InitCalendar({1999, 4, 2});
  EXPECT_EQ(TextToDayNumber("dd", "20"), ReferenceDay(1999, 4, 20));
  EXPECT_EQ(TextToDayNumber("dd", "31"), kInvalidDay);  // April has 30 days
  EXPECT_EQ(TextToDayNumber("yyyy-mm-dd", "?"), ReferenceDay(1999, 4, 1));
}

TEST(PatternField, PassesItsFallbacksThrough) {
  struct Case {
    std::string Pattern, Value;
    char Letter;
    std::int16_t Expected;
  };
  const Case cases[] = {
      {"mm", "12", 'm', 12}, {"yyyy", "1998", 'm', 42},  // letter absent
      {"mm", "1", 'm', 42},                              // length differs
      {"mm", "  ", 'm', -7}, {"mm", "1x", 'm', -1},     {"d-Y", "1-2", 'y', 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternField(c.Pattern, c.Value, c.Letter, -7, 42), c.Expected)
        << c.Pattern << " / " << c.Value << " / " << c.Letter;
  }
}

TEST_F(PatternDate, ConfigPatternReadsIsoDates) {
  EXPECT_EQ(ConfigDatePattern, "yyyy-mm-dd");
  EXPECT_EQ(TextToDayNumber(ConfigDatePattern, "3999-12-31"), 876581);
  EXPECT_EQ(TextToDayNumber(ConfigDatePattern, "1600-01-01"), 0);
  EXPECT_EQ(TextToDayNumber(ConfigDatePattern, "1599-12-31"), kInvalidDay);
}

}  // namespace
}  // namespace korvelin
