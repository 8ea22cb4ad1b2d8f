// The date window, the automatic reset, configuration errors and the listing,
// run through the built program with real files and real file times.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "support/binaryfixture.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::InfoLine;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::Record;
using testing::RunBinary;
using testing::Shell;
using testing::TempDir;

// The local date a number of days from now, as yyyy-mm-dd.
std::string LocalDate(int offsetDays) {
  std::time_t moment = std::time(nullptr) + offsetDays * 86400L;
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&moment));
  return text;
}

using CriteriaFixture = testing::BinaryFixture;

TEST_F(CriteriaFixture, WindowThatExcludesTodayCountsNothing) {
  dir.Write("Korvelin.usr", Record("JSMITH", 0));
  dir.Write("Korvelin.ini", "LastDate = " + LocalDate(-2) + "\r\n");
  EXPECT_EQ(Run({"jsmith"}).ExitCode, 0);
  dir.Write("Korvelin.ini", "FirstDate = " + LocalDate(2) + "\r\n");
  EXPECT_EQ(Run({"jsmith"}).ExitCode, 0);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 0));
}

TEST_F(CriteriaFixture, WindowOfTodayAloneCounts) {
  dir.Write("Korvelin.usr", "");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string today = LocalDate(0);
    dir.Write("Korvelin.ini", "FirstDate = " + today + "\r\nLastDate = " + today + "\r\n");
    ProcessResult result = Run({"jsmith"});
    if (LocalDate(0) != today) continue;  // midnight passed during the run
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output, "");
    EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
    return;
  }
  FAIL() << "the date kept changing";
}

TEST_F(CriteriaFixture, NewerNewsFileResetsAndTheUserCountsAsNew) {
  dir.Write("Korvelin.usr", Record("JSMITH", 2) + Record("OTHER", 2));
  dir.Write("Korvelin.ini", "AutoReset = On\r\nNewsFile = news.txt\r\n");
  dir.Write("news.txt", "Fresh news");
  Touch("Korvelin.usr", "2025-03-01 10:00:00");
  Touch("news.txt", "2025-03-01 10:00:02");
  ProcessResult result = Run({"jsmith"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

TEST_F(CriteriaFixture, EqualTimesDoNotReset) {
  dir.Write("Korvelin.usr", Record("JSMITH", 2));
  dir.Write("Korvelin.ini", "AutoReset = On\r\n");
  dir.Write("Korvelin.txt", "news");
  Touch("Korvelin.usr", "2025-03-01 10:00:00");
  Touch("Korvelin.txt", "2025-03-01 10:00:01");  // the same 2-second step
  EXPECT_EQ(Run({"jsmith"}).ExitCode, 0);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 2));
}

TEST_F(CriteriaFixture, AutoResetWithoutNewsFileEndsWith2) {
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  dir.Write("Korvelin.ini", "AutoReset = On\r\nNewsFile = bulletin.txt\r\n");
  ProcessResult result = Run({"jsmith"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Output, ErrorLine("NewsFile: bulletin.txt not found"));
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

TEST_F(CriteriaFixture, NewsFileNamedInCapitalsIsFoundInLowerCase) {
  dir.Write("Korvelin.usr", Record("JSMITH", 2));
  dir.Write("Korvelin.ini", "AutoReset = On\r\nNewsFile = News.Txt\r\n");
  dir.Write("news.txt", "news");
  Touch("Korvelin.usr", "2025-03-01 10:00:00");
  Touch("news.txt", "2025-03-02 10:00:00");
  EXPECT_EQ(Run({"jsmith"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

TEST_F(CriteriaFixture, ConfigErrorNamesTheFoundPathAndLine) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("the found path as POSIX writes it");
  InstallProgram("tools");
  dir.Write("Korvelin.usr", "");
  dir.Write("tools/Korvelin.ini", "; news settings\nMaxViews = 3\nMax Views = 4\n");
  ProcessResult result = Run({"jsmith"});
  EXPECT_EQ(result.ExitCode, 11);
  EXPECT_EQ(result.Output,
            ErrorLine("Reading " + (dir / "tools/Korvelin.ini").string() + "  (Line 3)"));
  EXPECT_EQ(dir.Read("Korvelin.usr"), "");
}

TEST_F(CriteriaFixture, MaxViewsFromTheFileSetsTheLimit) {
  dir.Write("Korvelin.usr", "");
  dir.Write("Korvelin.ini", "MaxViews = 3 ; three times\n");
  for (int expected : {1, 1, 1, 0}) EXPECT_EQ(Run({"jsmith"}).ExitCode, expected);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 3));
}

TEST_F(CriteriaFixture, ListingByteForByte) {
  const std::string header = "UserName:       Views:\r\n" + std::string(23, '\xCD') + "\r\n";
  dir.Write("Korvelin.usr", "");
  ProcessResult empty = Run({"/L"});
  EXPECT_EQ(empty.ExitCode, 0);
  EXPECT_EQ(empty.Output, header);

  dir.Write("Korvelin.usr", Record("ABCDEFGHIJKLMNO", 1) + Record("JSMITH", 65535) + "xy");
  ProcessResult rows = Run({"/l", "/q"});
  EXPECT_EQ(rows.ExitCode, 100);
  EXPECT_EQ(rows.Output, header + "ABCDEFGHIJKLMNO   1\r\n" + "JSMITH         65535\r\n" +
                             "Runtime error 100: disk read error: Korvelin.usr\r\n");
}

}  // namespace
}  // namespace korvelin
