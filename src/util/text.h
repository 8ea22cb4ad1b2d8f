#pragma once
// Trimming, filling, centring and number conversion on short texts.

#include <cstdint>
#include <string_view>

#include "util/shorttext.h"

namespace korvelin {

struct ParsedInteger {
  std::int32_t Value = 0;
  int ErrorPosition = 0;  // 1-based position of the offending character; 0 on success
};

// Decimal or $hexadecimal, optional sign, leading blanks skipped.
ParsedInteger ParseInteger(std::string_view text);
// Also accepts hexadecimal as 1FH and 0x1F.
ParsedInteger TextToNumber(std::string_view text);
LineText IntToText(std::int32_t number);

LineText Trim(std::string_view text);        // drops characters up to 0x20 at both ends
LineText TrimBlanks(std::string_view text);  // drops blanks at both ends
LineText PadRight(std::string_view text, std::size_t width, char fill = ' ');
LineText Centre(std::string_view text, std::size_t width, char fill = ' ');
LineText StringOfChar(char c, std::size_t count);

}  // namespace korvelin
