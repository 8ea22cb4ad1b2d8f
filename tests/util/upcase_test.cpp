#include "util/upcase.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvelin {
namespace {

TEST(UpCase, DefaultTableFoldsNationalCharactersAndAsciiLetters) {
  InitUpperTable(std::nullopt);
  EXPECT_EQ(UpCase('\x82'), 'E');     // é
  EXPECT_EQ(UpCase('\x81'), '\x9A');  // ü becomes Ü
  EXPECT_EQ(UpCase('\xA4'), '\xA5');  // ñ becomes Ñ
  EXPECT_EQ(UpCase('a'), 'A');
  EXPECT_EQ(UpCase('z'), 'Z');
  for (int c = 0xA6; c <= 0xFF; ++c) EXPECT_EQ(UpCase(static_cast<unsigned char>(c)), c);
  for (char c : std::string("09 -_{}@[`")) EXPECT_EQ(UpCase(c), c);
  EXPECT_EQ(UpCaseText(NameText("jsmith\x84")), "JSMITH\x8E");
}

TEST(UpCase, CountryMapReplacesTheTableEvenWhereItMapsToItself) {
  UpperTable country{};
  for (unsigned c = kFirstNational; c <= kLastNational; ++c) {
    country[c - kFirstNational] = static_cast<unsigned char>(c);  // identity for each ...
  }
  country[0x94 - kFirstNational] = 0x4F;  // ... except ö, which becomes plain O
  InitUpperTable(country);
  EXPECT_EQ(UpCase('\x82'), '\x82');  // é stays é: the country says so
  EXPECT_EQ(UpCase('\x94'), 'O');
  EXPECT_EQ(UpCase('q'), 'Q');  // ASCII never goes through the country map

  InitUpperTable(std::nullopt);  // a later start-up without country data restores the defaults
  EXPECT_EQ(UpCase('\x82'), 'E');
}

}  // namespace
}  // namespace korvelin
