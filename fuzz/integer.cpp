// Number conversion, checked against the plain grammar (blanks, a sign, then
// decimal digits or $ and hexadecimal digits) computed with wide arithmetic,
// and TextToNumber against the forms of hexadecimal it accepts.
//
// Input: the text to convert.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzcheck.h"
#include "util/text.h"

namespace {

using korvelin::fuzz::Check;

constexpr std::size_t kLineCapacity = 255;

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Expected {
  bool Valid = false;
  std::int32_t Value = 0;
  std::size_t FirstBad = 0;  // 0-based index where the grammar breaks, or the length
};

Expected Reference(std::string_view text) {
  Expected expected;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  const std::size_t digitsStart = i;
  const std::uint64_t base = hex ? 16 : 10;
  const std::uint64_t cap = std::uint64_t{1} << 33;  // past every 32-bit result
  std::uint64_t magnitude = 0;
  for (; i < text.size() && DigitValue(text[i], hex) >= 0; ++i) {
    magnitude = magnitude * base + static_cast<std::uint64_t>(DigitValue(text[i], hex));
    if (magnitude > cap) magnitude = cap;
  }
  expected.FirstBad = i;
  if (i == digitsStart || i < text.size()) return expected;
  if (hex) {
    // Any 32-bit pattern is allowed; a sign negates it modulo 2^32.
    if (magnitude > 0xFFFFFFFFu) return expected;
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    expected.Value = static_cast<std::int32_t>(bits);
  } else {
    const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    if (magnitude > limit) return expected;
    const auto wide = static_cast<std::int64_t>(magnitude);
    expected.Value = static_cast<std::int32_t>(negative ? -wide : wide);
  }
  expected.Valid = true;
  return expected;
}

bool OnlyHexDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (DigitValue(c, true) < 0) return false;
  }
  return true;
}

bool IsH(char c) {
  return c == 'H' || c == 'h';
}

// The number, or where the text stops being one.
struct IntResult {
  bool Ok;
  std::int32_t Value;
  friend bool operator==(const IntResult&, const IntResult&) = default;
};

IntResult ToInt(std::string_view text) {
  const korvelin::ParsedInteger parsed = korvelin::TextToNumber(text);
  const bool ok = parsed.ErrorPosition == 0;
  return {ok, ok ? parsed.Value : parsed.ErrorPosition};
}

void CheckParseInteger(std::string_view text) {
  const korvelin::ParsedInteger parsed = korvelin::ParseInteger(text);
  const Expected expected = Reference(text);
  const auto length = static_cast<int>(text.size());
  Check(parsed.ErrorPosition >= 0 && parsed.ErrorPosition <= length + 1,
        "ParseInteger's error position lies outside the text");
  Check((parsed.ErrorPosition == 0) == expected.Valid,
        "ParseInteger accepts or rejects against the grammar");
  if (!expected.Valid) {
    // Scanning stops at the first character that breaks the grammar at the latest.
    Check(parsed.ErrorPosition >= 1 &&
              parsed.ErrorPosition <= static_cast<int>(expected.FirstBad) + 1,
          "ParseInteger reports an error past the first bad character");
    return;
  }
  Check(parsed.Value == expected.Value, "ParseInteger gives a value other than the text's");

  const std::string decimal = std::to_string(parsed.Value);
  Check(korvelin::IntToText(parsed.Value).View() == decimal, "IntToText differs from to_string");
  const korvelin::ParsedInteger again = korvelin::ParseInteger(korvelin::IntToText(parsed.Value));
  Check(again.ErrorPosition == 0 && again.Value == parsed.Value,
        "a value does not survive IntToText and ParseInteger");
  // Decimal text without blanks, a plus sign or leading zeros is its own rendering.
  const std::string_view digits = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
  const bool canonical = text.find_first_of(" +$") == std::string_view::npos &&
                         (digits == "0" ? text == "0" : !digits.starts_with('0'));
  if (canonical) Check(decimal == text, "canonical decimal text does not round-trip to_string");
}

void CheckTextToNumber(std::string_view text) {
  if (text.size() > kLineCapacity - 4) return;  // the forms below must fit the line
  const IntResult result = ToInt(text);

  // Trailing blanks are dropped before anything else.
  Check(ToInt(std::string(text) + "  ") == result, "trailing blanks change TextToNumber");

  // Text in none of the other hexadecimal forms is read just as ParseInteger reads it.
  const bool endsInH = text.size() > 1 && IsH(text.back());
  const bool startsWith0x = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const bool endsInBlank = !text.empty() && text.back() == ' ';
  if (!endsInH && !startsWith0x && !endsInBlank) {
    const korvelin::ParsedInteger parsed = korvelin::ParseInteger(text);
    Check(result.Ok == (parsed.ErrorPosition == 0), "TextToNumber and ParseInteger disagree");
    if (result.Ok) {
      Check(result.Value == parsed.Value, "TextToNumber gives another value than ParseInteger");
    }
  }

  // $1F, 1FH, 1fh, 0x1F and 0X1F are the same number.
  if (OnlyHexDigits(text)) {
    const std::string digits(text);
    const IntResult dollar = ToInt("$" + digits);
    Check(ToInt(digits + "H") == dollar, "the H form differs from the $ form");
    Check(ToInt(digits + "h") == dollar, "the h form differs from the $ form");
    Check(ToInt("0x" + digits) == dollar, "the 0x form differs from the $ form");
    Check(ToInt("0X" + digits) == dollar, "the 0X form differs from the $ form");
    const Expected expected = Reference("$" + digits);
    Check(dollar.Ok == expected.Valid, "TextToNumber rejects or accepts hexadecimal wrongly");
    if (dollar.Ok) {
      Check(dollar.Value == expected.Value, "TextToNumber reads hexadecimal wrongly");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckParseInteger(text);
  CheckTextToNumber(text);
  return 0;
}
