/*
 * Checks the fixed layout of the version banner and of the two stored help screens, counting bytes
 * as columns. The banner is built by VersionBanner, while the screens come from the test data
 * files.
 */
#include "app/setup/helpscreens.h"

#include <gtest/gtest.h>

#include "support/messages.h"

namespace korvelin {
namespace {

TEST(VersionBanner, CentresTheSeventyOneCharacterTitleInSeventyEightColumns) {
  std::string banner = VersionBanner().Str();
  // The 71 characters of the title leave 7 blanks: 3 go to the left and 4 to the right.
  ASSERT_EQ(banner.size(), 78u);
  EXPECT_EQ(banner.substr(0, 3), "   ");
  EXPECT_EQ(banner.substr(3, 5), "\xF0\xF0\xF0  ");
  EXPECT_EQ(banner.substr(74), "    ");
  EXPECT_EQ(banner.substr(3, 31), "\xF0\xF0\xF0  Korvelin  \xF0\xF0\xF0  Version 2.2");
}

TEST(VersionBanner, NamesTheVersionThatVersionReports) {
  // The banner is fixed text; --version comes from the build. They must agree.
  EXPECT_NE(VersionBanner().View().find("Version " KORVELIN_VERSION), std::string_view::npos);
}

TEST(HelpScreens, EveryFramedLineIsSeventyEightColumnsAfterTheIndent) {
  for (const char* file : {"help.bin", "confighelp.bin"}) {
    std::string screen = testing::TestData(file);
    ASSERT_FALSE(screen.empty()) << file;
    // The loop below starts at offset 2, behind this empty line, which is therefore not among the
    // 22 counted.
    ASSERT_EQ(screen.substr(0, 2), "\r\n") << "the screen starts with an empty line";
    std::size_t lines = 0;
    for (std::size_t at = 2; at < screen.size();) {
      std::size_t end = screen.find("\r\n", at);
      std::string line = screen.substr(at, end - at);
      // 79 is the indent of one blank plus 78 columns; an unframed empty line consists of the
      // indent alone.
      EXPECT_TRUE(line.size() == 79 || line == " ") << file << " line " << lines + 1;
      at = end + 2;
      ++lines;
    }
    EXPECT_EQ(lines, 22u) << file;  // 21 screen lines and the banner
  }
}

}  // namespace
}  // namespace korvelin
