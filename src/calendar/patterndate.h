#pragma once
// Reading dates against a pattern such as "yyyy-mm-dd": the letters y, m and
// d, in either case, mark where each field sits in the value.
// Only the lettered runs are read; other pattern characters are never compared
// with the value. Fields missing from the pattern fall back to day 1 and the
// current month and year.

#include <cstdint>
#include <string_view>

namespace korvelin {

constexpr std::string_view ConfigDatePattern = "yyyy-mm-dd";

// Day number of the value read against the pattern, or kInvalidDay.
std::int32_t TextToDayNumber(std::string_view pattern, std::string_view value);

// Fills day, month and year (years as written, two-digit ones unexpanded) and
// tells whether they form a valid date. A field present but unusable is -1.
bool ParseDate(std::string_view pattern, std::string_view value, std::int16_t& day,
               std::int16_t& month, std::int16_t& year);

// One field, named by its lower-case letter: ifAbsent when the pattern lacks
// the letter or the value's length differs from the pattern's, ifEmpty when the
// field holds only blanks, -1 when it holds no number.
std::int16_t PatternField(std::string_view pattern, std::string_view value, char letter,
                          std::int16_t ifEmpty, std::int16_t ifAbsent);

}  // namespace korvelin
