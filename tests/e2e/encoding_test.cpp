// Names from a UTF-8 host: user names on the command line, file names in the
// configuration file, and both on a terminal.

#include <gtest/gtest.h>

#include "support/binaryfixture.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::Record;
using testing::Shell;

const std::string kJerome = "j\xC3\xA9r\xC3\xB4me";                          // jérôme in UTF-8
const std::string kJeromeCapitals = "J\xC3\x89R\xC3\x94ME";                  // JÉRÔME
const std::string kBoris = "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81";       // Борис
const std::string kBorisLower = "\xD0\xB1\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81";  // борис
const std::string kBorisUpper = "\xD0\x91\xD0\x9E\xD0\xA0\xD0\x98\xD0\xA1";  // БОРИС
const std::string kVoris = "\xD0\x92\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81";       // Ворис
const std::string kVorisUpper = "\xD0\x92\xD0\x9E\xD0\xA0\xD0\x98\xD0\xA1";  // ВОРИС

struct EncodingFixture : testing::BinaryFixture {
  EncodingFixture() {
    dir.Write("Korvelin.usr", "");
    dir.Write("Korvelin.ini", "MaxViews = 100\r\n");
  }
  int Login(const std::string& name) { return Run({name}).ExitCode; }
};

TEST_F(EncodingFixture, OneUserWhateverEncodingOrCaseTheNameArrivesIn) {
  // A Windows command line is UTF-16: the bytes of a legacy 8-bit locale
  // arrive only on POSIX.
  bool posix = testing::ProgramRunsOnPosix();
  std::vector<std::string> names = {kJerome, "JEROME", "J\xC3\xA9R\xC3\xB4ME"};
  if (posix) names.push_back("j\x82r\x93me");
  for (const std::string& name : names) EXPECT_EQ(Login(name), 1) << name;
  unsigned views = static_cast<unsigned>(names.size());
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JEROME", views));
  // The code page's own capitals stay capitals, as an old client stored
  // them: \u00C9 is 0x90 whichever host typed it, and \u00D4, which the page
  // lacks, stands as \u00F4 and is upper-cased like it.
  EXPECT_EQ(Login(kJeromeCapitals), 1);
  if (posix) {
    EXPECT_EQ(Login("J\x90R\x93ME"), 1);
  }
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JEROME", views) + Record("J\x90ROME", posix ? 2 : 1));
}

TEST_F(EncodingFixture, NamesOutsideCodePage437NeverMergeWithOtherNames) {
  for (const std::string& name : {kBoris, kVoris, kBorisLower, kBorisUpper}) {
    EXPECT_EQ(Login(name), 1) << name;
  }
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record(kBorisUpper, 3) + Record(kVorisUpper, 1))
      << "\u0411 and \u0412 stay two users; case alone does not make another";
}

// A name stored in UTF-8 keeps as many whole characters as fit into the 15
// bytes of the name field: exactly 15 bytes stay whole, and a character
// that would cross the 15th byte goes entirely.
TEST_F(EncodingFixture, LongNamesAreCutAtACharacterBoundary) {
  auto times = [](const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
  };
  const std::string zhe = "\xD0\x96";       // Ж, two bytes
  const std::string euro = "\xE2\x82\xAC";  // €, three bytes
  const struct {
    std::string name, stored;
  } cases[] = {
      {"A" + times(zhe, 7), "A" + times(zhe, 7)},    // 15 bytes
      {times(zhe, 7) + "A", times(zhe, 7) + "A"},    // 15 bytes
      {times(euro, 5), times(euro, 5)},              // 15 bytes
      {times(zhe, 7) + "AB", times(zhe, 7) + "A"},   // 16: the last letter goes
      {"AB" + times(zhe, 7), "AB" + times(zhe, 6)},  // 16: a letter would cross
      {times(zhe, 8) + "A", times(zhe, 7)},          // 17
      {times(euro, 6), times(euro, 5)},              // 18
  };
  for (const auto& c : cases) {
    dir.Write("Korvelin.usr", "");
    EXPECT_EQ(Login(c.name), 1) << c.name;
    EXPECT_EQ(dir.Read("Korvelin.usr"), Record(c.stored, 1)) << c.name;
  }
}

TEST_F(EncodingFixture, TerminalListingShowsEveryNameInItsOwnLetters) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("a terminal from script(1)");
  ASSERT_EQ(Login(kJerome), 1);
  ASSERT_EQ(Login("m\xC3\xBCller"), 1);  // müller: Ü is in the code page
  ASSERT_EQ(Login(kBoris), 1);
  std::string command = "cd '" + dir.Path().string() + "' && LANG=C.UTF-8 script -qec '" +
                        testing::ProgramUnderTest() + " /l' /dev/null < /dev/null > terminal.out";
  ASSERT_EQ(Shell(command), 0);
  std::string shown = dir.Read("terminal.out");
  EXPECT_NE(shown.find("JEROME"), std::string::npos) << shown;
  EXPECT_NE(shown.find("M\xC3\x9CLLER"), std::string::npos) << shown;
  EXPECT_NE(shown.find(kBorisUpper), std::string::npos) << shown;
  // Every row's count stands in the same column, however many bytes its
  // name takes: the columns of a row are its characters here.
  std::size_t rowStart = 0, rows = 0;
  for (std::size_t end; (end = shown.find('\n', rowStart)) != std::string::npos;
       rowStart = end + 1) {
    std::string row = shown.substr(rowStart, end - rowStart);
    if (row.find(" 1") == std::string::npos || row.find(':') != std::string::npos) continue;
    std::size_t columns = 0;
    for (std::size_t i = 0; i < row.find(" 1"); ++i) columns += (row[i] & 0xC0) != 0x80;
    EXPECT_EQ(columns, 15u + 2) << row;  // the name field, then the count right-aligned in 4
    ++rows;
  }
  EXPECT_EQ(rows, 3u) << shown;
}

struct NewsFileCase {
  const char* what;
  std::string written;  // the NewsFile line's value, as the editor saved it
  std::string onDisk;   // the news file's name on the disk
};

TEST_F(EncodingFixture, NewsFileIsFoundWhateverLettersItsNameHas) {
  const NewsFileCase cases[] = {
      {"UTF-8 as saved by current editors", "M\xC3\xA4rz.txt", "M\xC3\xA4rz.txt"},
      {"letters outside code page 437",
       "\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8.txt",
       "\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8.txt"},
      {"code page 437, as an old editor saved it", "M\x84rz.txt", "M\xC3\xA4rz.txt"},
      {"another case of a non-ASCII name", "M\xC3\x84RZ.TXT", "M\xC3\xA4rz.txt"},
  };
  for (const NewsFileCase& c : cases) {
    dir.Write("Korvelin.usr", Record("JSMITH", 1));
    Touch("Korvelin.usr", "2025-03-01 10:00:00");
    dir.Write(c.onDisk, "news");
    Touch(c.onDisk, "2025-03-02 10:00:00");
    dir.Write("Korvelin.ini", "AutoReset = On\r\nNewsFile = " + c.written + "\r\n");
    EXPECT_EQ(Login("jsmith"), 1) << c.what;
    EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1)) << c.what << ": reset, then counted";
    std::filesystem::remove(dir / c.onDisk);
  }
}

TEST_F(EncodingFixture, NewsFileNamedAsWrittenWinsOverAnOldOneInCapitals) {
  dir.Write("Korvelin.usr", Record("JSMITH", 2));
  Touch("Korvelin.usr", "2025-03-01 10:00:00");
  dir.Write("NEWS.TXT", "old");
  Touch("NEWS.TXT", "2024-01-01 10:00:00");
  dir.Write("news.txt", "new");
  Touch("news.txt", "2025-03-02 10:00:00");
  dir.Write("Korvelin.ini", "AutoReset = On\r\nNewsFile = news.txt\r\n");
  EXPECT_EQ(Login("jsmith"), 1) << "saving news.txt resets the counts";
}

TEST_F(EncodingFixture, ConfigurationSavedWithAByteOrderMarkIsRead) {
  dir.Write("Korvelin.ini", "\xEF\xBB\xBFMaxViews = 1\r\n");
  EXPECT_EQ(Login("jsmith"), 1);
  EXPECT_EQ(Login("jsmith"), 0);
}

}  // namespace
}  // namespace korvelin
