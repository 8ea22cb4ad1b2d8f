// The date window, the automatic reset, configuration errors and the listing,
// run through the built program with real files and real file times.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/binaryfixture.h"
#include "support/messages.h"
#include "support/records.h"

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

// The news file and the user file are compared as instants at the file
// system's full precision: a news file saved a moment after the last count
// resets, even within the same second. An equal instant does not: on file
// systems with whole-second times it is every login in the second of a save.
TEST_F(CriteriaFixture, TimesAreComparedAsInstantsAtFullPrecision) {
  struct Case {
    const char* news;  // seconds since 1970, UTC; the user file is at 1740823200
    bool reset;
  };
  const Case cases[] = {
      {"1740823200", false},
      {"1740823200.000001", true},
      {"1740823200.3", true},
      {"1740823199.7", false},
  };
  dir.Write("Korvelin.ini", "AutoReset = On\r\n");
  dir.Write("Korvelin.txt", "news");
  for (const Case& c : cases) {
    dir.Write("Korvelin.usr", Record("JSMITH", 2) + Record("OTHER", 1));
    Touch("Korvelin.usr", "@1740823200");
    Touch("Korvelin.txt", std::string("@") + c.news);
    EXPECT_EQ(Run({"jsmith"}).ExitCode, c.reset ? 1 : 0) << c.news;
    EXPECT_EQ(dir.Read("Korvelin.usr"),
              c.reset ? Record("JSMITH", 1) : Record("JSMITH", 2) + Record("OTHER", 1))
        << c.news;
  }
}

// Two runs that both come to the write lock after one save of the news
// file: the first resets, the second counts into the emptied file.
TEST_F(CriteriaFixture, TwoRunsThatSeeOneNewsUpdateResetOnce) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  dir.Write("Korvelin.usr", Record("OLD", 2));
  dir.Write("Korvelin.ini", "AutoReset = On\r\n");
  dir.Write("Korvelin.txt", "news");
  Touch("Korvelin.txt", "@1740823100");
  Touch("Korvelin.usr", "@1740823200");
  testing::SteppedRun first({"first"}, options), second({"second"}, options);
  ASSERT_TRUE(first.WaitForStop());  // both scanned, both before the write lock
  ASSERT_TRUE(second.WaitForStop());
  ASSERT_EQ(Shell("touch '" + (dir / "Korvelin.txt").string() + "'"), 0);  // saved now
  ProcessResult firstResult;
  std::thread finishing([&] { firstResult = first.Finish(); });
  ProcessResult secondResult = second.Finish();
  finishing.join();
  EXPECT_EQ(firstResult.ExitCode, 1);
  EXPECT_EQ(secondResult.ExitCode, 1);
  testing::Records records = testing::Inspect(dir.Read("Korvelin.usr"));
  EXPECT_EQ(records.views, (std::map<std::string, unsigned>{{"FIRST", 1}, {"SECOND", 1}}));
}

// However busy the file, every save of the news file that its time can
// tell from the logins around it resets the counts: a user who had seen the
// old news sees the new one. Each save lands in a clock tick of its own
// (the streams hold still for it); a save in the tick of a login's write is
// beyond what the file times can order.
TEST_F(CriteriaFixture, EverySaveResetsUnderASteadyStreamOfLogins) {
  dir.Write("Korvelin.usr", "");
  dir.Write("Korvelin.ini", "AutoReset = On\r\nMaxViews = 1\r\n");
  dir.Write("Korvelin.txt", "news");
  Touch("Korvelin.txt", "@1740823100");
  std::atomic<bool> stop{false}, hold{false};
  std::atomic<int> running{0};
  std::vector<std::thread> streams;
  for (int s = 0; s < 4; ++s) {
    streams.emplace_back([&, s] {
      for (int i = 0; !stop; ++i) {
        if (hold) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        ++running;
        if (!hold)
          testing::RunBinary({"s" + std::to_string(s) + "x" + std::to_string(i % 50)}, options);
        --running;
      }
    });
  }
  const std::string news = (dir / "Korvelin.txt").string();
  for (int save = 0; save < 12; ++save) {
    while (Run({"probe"}).ExitCode != 0) {
    }  // the probe has seen the news
    hold = true;
    while (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a tick apart from the last write
    ASSERT_EQ(Shell("touch '" + news + "'"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hold = false;
    EXPECT_EQ(Run({"probe"}).ExitCode, 1) << "save " << save << " reset nothing";
  }
  stop = true;
  for (std::thread& stream : streams) stream.join();
}

// A news file dated ahead (saved on a machine whose clock is fast, unpacked
// from an archive made in a zone ahead) resets once, when it is stored; from
// then on MaxViews holds.
TEST_F(CriteriaFixture, NewsFileDatedAheadResetsOnceThenMaxViewsHolds) {
  dir.Write("Korvelin.usr", Record("JSMITH", 2) + Record("OTHER", 1));
  dir.Write("Korvelin.ini", "AutoReset = On\r\n");
  Touch("Korvelin.usr", "@1740823200");
  dir.Write("Korvelin.txt", "news");
  std::time_t tomorrow = std::time(nullptr) + 86400;
  Touch("Korvelin.txt", "@" + std::to_string(tomorrow));
  for (int expected : {1, 1, 0, 0}) EXPECT_EQ(Run({"jsmith"}).ExitCode, expected);
  EXPECT_EQ(Run({"other"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 2) + Record("OTHER", 1));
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
