#include "platform/commandtail.h"

#include <gtest/gtest.h>

#include "cmdline/commandline.h"

namespace korvelin {
namespace {

TEST(JoinCommandTail, TokenizerGivesBackEachArgumentAsOneParameter) {
  const std::vector<std::vector<std::string>> cases = {
      {"jsmith"},  {"john smith"},     {""},        {"a\tb", "c"}, {"\"quoted\""},
      {"'single"}, {"say \"hi\" now"}, {"\"", "x"}, {"a\"b"},
  };
  for (const auto& arguments : cases) {
    CommandLine line(JoinCommandTail(arguments));
    std::vector<std::string> back;
    while (line.NextParameter()) back.push_back(line.Current()->Name.Str());
    EXPECT_EQ(back, arguments) << JoinCommandTail(arguments);
  }
  EXPECT_EQ(JoinCommandTail({"jsmith", "/q"}), "jsmith /q");
  EXPECT_EQ(JoinCommandTail({"john smith"}), "\"john smith\"");
  EXPECT_EQ(JoinCommandTail({""}), "\"\"");
}

TEST(CutCommandTail, CutsTo127BytesButNeverInsideACharacter) {
  EXPECT_EQ(CutCommandTail({std::string(200, 'x'), false}).Bytes.size(), 127u);
  EXPECT_EQ(CutCommandTail({std::string(200, '\x82'), false}).Bytes.size(), 127u);
  // 63 two-byte characters fill 126 bytes; the 64th would be cut in half.
  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "\xD0\x91";
  HostText cut = CutCommandTail({cyrillic, true});
  EXPECT_EQ(cut.Bytes, cyrillic.substr(0, 126));
  EXPECT_TRUE(cut.Utf8);
}

}  // namespace
}  // namespace korvelin
