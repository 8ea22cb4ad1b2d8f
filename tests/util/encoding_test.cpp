// Text between the hosts' encodings and the program's code page 437.

#include "util/encoding.h"

#include <gtest/gtest.h>

namespace korvelin {
namespace {

TEST(DecodeUtf8, AcceptsOnlyWellFormedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"j\xC3\xA9r\xC3\xB4me", true},                      // jérôme
      {"\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81", true},  // Борис
      {"\xF0\x9F\x98\x80", true},                          // four bytes
      {"j\x82r\x93me", false},                             // code page 437 jérôme
      {"\xC3", false},                                     // cut short
      {"\xC0\xAF", false},                                 // overlong
      {"\xED\xA0\x80", false},                             // surrogate
      {"\xF4\x90\x80\x80", false},                         // past U+10FFFF
      {"\xE2\x82", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes).has_value(), c.valid) << c.bytes;
  EXPECT_EQ(EncodeUtf8(*DecodeUtf8("\xF0\x9F\x98\x80 \xC3\xA9")), "\xF0\x9F\x98\x80 \xC3\xA9");
}

TEST(Cp437FromUtf8, GivesEachCharacterItsByteAndMarksTheRest) {
  struct Case {
    std::string text, bytes;
  };
  const Case cases[] = {
      {"Korvelin /Q", "Korvelin /Q"},
      {"\xE2\x89\xA1 j\xC3\xA9r\xC3\xB4me", "\xF0 j\x82r\x93me"},  // ≡ jérôme
      {"\xE2\x95\x98\xE2\x95\x90\xE2\x95\x9B", "\xD4\xCD\xBE"},    // ╘═╛
      {"\xE2\x82\xAC", "?"},                                       // € is not on the page
      {"\xE2\x98\xBA", "?"},  // ☺ is the glyph of byte 1, never a control byte
      {"\xF0\x9F\x98\x80!", "?!"},
      {"a\xC3", "??"},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437FromUtf8(c.text), c.bytes) << c.text;
}

TEST(TextFromHostBytes, CodePage437WhereItCanUtf8WhereItMustAndLegacyBytesAsTheyAre) {
  struct Case {
    std::string host;
    std::string program;
    bool utf8;
  };
  const Case cases[] = {
      {"jsmith", "jsmith", false},
      {"j\xC3\xA9r\xC3\xB4me", "j\x82r\x93me", false},      // every character in the page
      {"M\xC3\xA4rz \xE2\x95\x90", "M\x84rz \xCD", false},  // März and a box line
      {"\xD0\x91\xD0\xBE\xD1\x80", "\xD0\x91\xD0\xBE\xD1\x80", true},  // Бор stays UTF-8
      {"\xE2\x98\xBA", "\xE2\x98\xBA", true},   // ☺ is a glyph, never the control byte 0x01
      {"j\x82r\x93me", "j\x82r\x93me", false},  // not UTF-8: taken as code page 437
  };
  for (const Case& c : cases) {
    HostText text = TextFromHostBytes(c.host);
    EXPECT_EQ(text.Bytes, c.program) << c.host;
    EXPECT_EQ(text.Utf8, c.utf8) << c.host;
  }
}

TEST(TextFromHostBytes, CaselessTextsMayUseTheSmallLetterOfACapitalThePageLacks) {
  const std::string jerome = "J\xC3\x89R\xC3\x94ME";  // JÉRÔME: the page has É but no Ô
  EXPECT_EQ(TextFromHostBytes(jerome).Utf8, true);
  HostText caseless = TextFromHostBytes(jerome, Case::Caseless);
  EXPECT_EQ(caseless.Bytes, "J\x90R\x93ME");
  EXPECT_FALSE(caseless.Utf8);
}

TEST(UnicodeOfText, ReadsUtf8TextsAsUtf8AndEverythingElseAsCodePage437) {
  EXPECT_EQ(UnicodeOfText("M\x84rz"), U"M\u00E4rz");
  EXPECT_EQ(UnicodeOfText("M\xC3\xA4rz"), U"M\u00E4rz");
  EXPECT_EQ(UnicodeOfText("a\x01\x7F"), U"a\x01\x7F") << "controls stay controls";
  EXPECT_FALSE(IsUtf8Text("ascii only"));
}

TEST(CaseMapping, PairsOnlyLettersThatDifferInCase) {
  const std::u32string lower =
      U"abz\u00E0\u00FE\u00FF\u0101\u013A\u017E\u03B1\u03C9\u0430\u044F\u0451\u0561";
  const std::u32string upper =
      U"ABZ\u00C0\u00DE\u0178\u0100\u0139\u017D\u0391\u03A9\u0410\u042F\u0401\u0531";
  for (std::size_t i = 0; i < lower.size(); ++i) {
    EXPECT_EQ(UpperCase(lower[i]), upper[i]) << std::hex << unsigned(lower[i]);
    EXPECT_EQ(FoldCase(upper[i]), lower[i]) << std::hex << unsigned(upper[i]);
    EXPECT_EQ(UpperCase(upper[i]), upper[i]);
  }
  // Neither a merge of distinct letters nor a change of what has no case.
  for (char32_t c :
       {U'\u00D7', U'\u00F7', U'\u00DF', U'\u0131', U'\u017F', U'\u03C2', U'1', U'\u2550'}) {
    EXPECT_EQ(UpperCase(c), c) << std::hex << unsigned(c);
  }
  EXPECT_NE(UpperCase(U'\u0431'), UpperCase(U'\u0432')) << "\u0431 and \u0432 stay two letters";
}

TEST(Utf8PrefixLength, NeverEndsInsideACharacter) {
  const std::string boris = "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81";  // 10 bytes
  EXPECT_EQ(Utf8PrefixLength(boris, 15), 10u);
  EXPECT_EQ(Utf8PrefixLength(boris, 5), 4u);
  EXPECT_EQ(Utf8PrefixLength(boris, 4), 4u);
  EXPECT_EQ(Utf8PrefixLength("abc", 2), 2u);
}

}  // namespace
}  // namespace korvelin
