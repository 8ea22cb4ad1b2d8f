#include "calendar/patterndate.h"

#include <algorithm>
#include <cstdint>

#include "calendar/calendar.h"
#include "util/shorttext.h"
#include "util/text.h"
#include "util/upcase.h"

namespace korvelin {

std::int16_t PatternField(std::string_view pattern, std::string_view value, char letter,
                          std::int16_t ifEmpty, std::int16_t ifAbsent) {
  PatternText pat(pattern);
  PatternText val(value);
  const char upper = UpCase(letter);

  std::string_view view = pat.View();
  std::size_t start = std::min(view.find(letter), view.find(upper));
  if (start == std::string_view::npos) return ifAbsent;
  // A value that does not line up with the pattern has no fields at all.
  if (val.Length() != pat.Length()) return ifAbsent;

  PatternText work;
  for (std::size_t i = start; i < pat.Length() && UpCase(pat[i]) == upper; ++i) {
    if (val[i] != ' ') work += val[i];
  }

  if (TrimBlanks(work).Empty()) return ifEmpty;
  ParsedInteger parsed = ParseInteger(work);
  // A number that does not fit the 16-bit field is unusable; keeping its low
  // bits would turn year 67532 into 1996.
  if (parsed.ErrorPosition != 0 || parsed.Value < INT16_MIN || parsed.Value > INT16_MAX) return -1;
  return static_cast<std::int16_t>(parsed.Value);
}

bool ParseDate(std::string_view pattern, std::string_view value, std::int16_t& day,
               std::int16_t& month, std::int16_t& year) {
  PatternText pat(pattern);
  PatternText val(value);
  month = PatternField(pat, val, 'm', -1, static_cast<std::int16_t>(DefaultMonth()));
  day = PatternField(pat, val, 'd', -1, 1);
  year = PatternField(pat, val, 'y', -1, DefaultYear());
  return IsValidDate(day, month, year);
}

std::int32_t TextToDayNumber(std::string_view pattern, std::string_view value) {
  std::int16_t day = 0;
  std::int16_t month = 0;
  std::int16_t year = 0;
  if (!ParseDate(pattern, value, day, month, year)) return kInvalidDay;
  return DayNumber(day, month, year);
}

}  // namespace korvelin
