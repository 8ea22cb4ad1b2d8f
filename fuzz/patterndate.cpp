// Dates read against patterns: every result is a real day in range that
// converts back to the fields read, fields the pattern lacks take their
// defaults, and nothing outside the lettered positions is ever looked at.
//
// Input: pattern, NUL, value. Without a NUL the whole input is a value for
// the configuration's yyyy-mm-dd.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "calendar/patterndate.h"
#include "fuzzcheck.h"
#include "util/upcase.h"

namespace {

using korvelin::fuzz::Check;

constexpr std::size_t kPatternCapacity = 40;
constexpr std::int32_t kLastDay = 876581;  // 3999-12-31

// The fake host's date, which patterns without a year or month fall back on.
constexpr int kTodayYear = 2026;
constexpr int kTodayMonth = 12;

bool IsLeap(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(std::int64_t month, std::int64_t year) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kLengths[month - 1];
}

// Proleptic Gregorian days since 1 March of year 0.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = year / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

std::int64_t Expanded(std::int16_t year) {
  return year >= 0 && year <= 99 ? year + 1900 : year;
}

bool IsFieldLetter(char c) {
  switch (c) {
    case 'y':
    case 'Y':
    case 'm':
    case 'M':
    case 'd':
    case 'D':
      return true;
    default:
      // National letters may upper-case onto a field letter and extend its run.
      return static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0xA5;
  }
}

bool HasLetter(std::string_view pattern, char lower) {
  const char upper = static_cast<char>(lower - 'a' + 'A');
  return pattern.find(lower) != std::string_view::npos ||
         pattern.find(upper) != std::string_view::npos;
}

char SwapCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

void CheckDate(std::string_view pattern, std::string_view value) {
  const std::int32_t day = korvelin::TextToDayNumber(pattern, value);
  Check(day == korvelin::kInvalidDay || (day >= 0 && day <= kLastDay),
        "TextToDayNumber is neither invalid nor a day in range");

  std::int16_t d = 0;
  std::int16_t m = 0;
  std::int16_t y = 0;
  const bool valid = korvelin::ParseDate(pattern, value, d, m, y);
  Check(valid == (day != korvelin::kInvalidDay), "ParseDate and TextToDayNumber disagree");
  if (valid) {
    const std::int64_t year = Expanded(y);
    Check(year >= 1600 && year <= 3999 && m >= 1 && m <= 12 && d >= 1 && d <= MonthLength(m, year),
          "ParseDate calls a date valid that is not");
    Check(day == DaysFromCivil(year, m, d) - DaysFromCivil(1600, 1, 1),
          "the day number is not the date's");
  }

  const std::string_view pat = pattern.substr(0, kPatternCapacity);
  const std::string_view val = value.substr(0, kPatternCapacity);
  if (pat.size() != val.size()) {
    Check(d == 1 && m == kTodayMonth && y == kTodayYear,
          "a value of another length than the pattern gave fields");
  }
  if (!HasLetter(pat, 'd')) Check(d == 1, "a pattern without d gave a day other than 1");
  if (!HasLetter(pat, 'y')) Check(y == kTodayYear, "a pattern without y gave another year");
  if (!HasLetter(pat, 'm')) Check(m == kTodayMonth, "a pattern without m gave another month");

  // The letters' case does not matter.
  std::string swapped(pattern);
  for (std::size_t i = 0; i < swapped.size() && i < kPatternCapacity; ++i) {
    if (IsFieldLetter(swapped[i])) swapped[i] = SwapCase(swapped[i]);
  }
  Check(korvelin::TextToDayNumber(swapped, value) == day, "the case of pattern letters matters");

  // Neither the value's characters under other pattern characters, nor any
  // past the pattern's capacity, are read.
  std::string masked(value);
  for (std::size_t i = 0; i < masked.size(); ++i) {
    if (i >= pat.size() || !IsFieldLetter(pat[i])) masked[i] = masked[i] == '#' ? '%' : '#';
  }
  Check(korvelin::TextToDayNumber(pattern, masked) == day,
        "a character outside the pattern's fields changed the date");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvelin::InitUpperTable(std::nullopt);
  korvelin::InitCalendar({kTodayYear, kTodayMonth, 22});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view pattern = korvelin::ConfigDatePattern;
  std::string_view value = input;
  if (std::size_t nul = input.find('\0'); nul != std::string_view::npos) {
    pattern = input.substr(0, nul);
    value = input.substr(nul + 1);
  }
  CheckDate(pattern, value);
  return 0;
}
