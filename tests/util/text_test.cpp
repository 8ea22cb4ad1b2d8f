#include "util/text.h"

#include <gtest/gtest.h>

namespace korvelin {
namespace {

struct IntegerCase {
  const char* text;
  std::int32_t value;
  int errorPosition;
};

TEST(ParseInteger, ReadsDecimalAndDollarHexWithExactErrorPositions) {
  const IntegerCase cases[] = {
      {"0", 0, 0},
      {"  42", 42, 0},
      {"+10", 10, 0},
      {"-10", -10, 0},
      {"-0", 0, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", INT32_MIN, 0},
      {"$A", 10, 0},
      {"$ff", 255, 0},
      {"-$1F", -31, 0},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"", 0, 1},
      {"   ", 0, 4},
      {"+", 0, 2},
      {"-", 0, 2},
      {"12x", 0, 3},
      {"1 2", 0, 2},
      {"$", 0, 2},
      {"$G", 0, 2},
      {"$123456789", 0, 10},  // the ninth digit would push a set bit out
      {"9999999999", 0, 10},
      {"2147483648", 0, 11},
      {"-2147483649", 0, 12},
      {"42 ", 0, 3},  // trailing blanks are not skipped here
      {"x", 0, 1},
  };
  for (const IntegerCase& c : cases) {
    ParsedInteger parsed = ParseInteger(c.text);
    EXPECT_EQ(parsed.Value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(parsed.ErrorPosition, c.errorPosition) << '"' << c.text << '"';
  }
}

struct TextToNumberCase {
  const char* text;
  bool ok;
  std::int32_t value;
};

TEST(TextToNumber, AcceptsDecimalAndThreeHexForms) {
  const TextToNumberCase cases[] = {
      {"10", true, 10},       {"+10", true, 10},   {"$A", true, 10},    {"0AH", true, 10},
      {"0ah", true, 10},      {"0x0A", true, 10},  {"0Xa", true, 10},   {"-1", true, -1},
      {"70000", true, 70000}, {"-$1F", true, -31}, {"10   ", true, 10}, {"1FH", true, 31},
      {"H", false, 0},        {"0X", false, 0},    {"1 2", false, 0},   {"-1FH", false, 0},
      {"-0x1F", false, 0},    {"0x1FH", false, 0}, {" 0x1F", false, 0}, {"ten", false, 0},
      {"", false, 0},
  };
  for (const TextToNumberCase& c : cases) {
    ParsedInteger parsed = TextToNumber(c.text);
    EXPECT_EQ(parsed.ErrorPosition == 0, c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(parsed.Value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(IntToText, WritesPlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(65535), "65535");
  EXPECT_EQ(IntToText(-7), "-7");
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
}

TEST(Trim, TrimRemovesControlsAndBlanksButTrimBlanksOnlyBlanks) {
  EXPECT_EQ(Trim("\t  a b \r\x01"), "a b");
  EXPECT_EQ(Trim(" \t\x1f "), "");
  EXPECT_EQ(TrimBlanks("  \ta b\t  "), "\ta b\t");
  EXPECT_EQ(TrimBlanks("    "), "");
  EXPECT_EQ(Trim("\xFF x \xFF"), "\xFF x \xFF");  // only codes up to 0x20 go
}

TEST(Fill, PadRightCentreAndStringOfChar) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abc", 2), "abc");
  EXPECT_EQ(PadRight("123456789012345", 15), "123456789012345");
  EXPECT_EQ(PadRight("x", 3, '*'), "x**");
  EXPECT_EQ(Centre("ab", 5, '.'), ".ab..");  // the odd surplus goes right
  EXPECT_EQ(Centre("abc", 3), "abc");
  LineText wide = Centre(std::string(71, 'x'), 78);
  EXPECT_EQ(wide.View(), "   " + std::string(71, 'x') + "    ");
  EXPECT_EQ(StringOfChar('\xCD', 23).View(), std::string(23, '\xCD'));
  EXPECT_EQ(StringOfChar('a', 0), "");
}

}  // namespace
}  // namespace korvelin
