#include "userfile/userfile.h"

#include <gtest/gtest.h>

#include "support/fakeplatform.h"
#include "support/messages.h"
#include "userfile/userfilelocks.h"

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::FileOp;
using testing::LogEntry;
using testing::Record;
using testing::RunWith;

struct CountCase {
  const char* what;
  std::string before;
  std::string tail;
  int exitCode;
  std::string after;
};

TEST(CountView, FindsOrAppendsAndCountsUpToMaxViews) {
  const std::string a = Record("A", 1), b2 = Record("B", 2);
  const CountCase cases[] = {
      {"empty file appends with one view", "", "a", 1, Record("A", 1)},
      {"known user counted again", a + b2, "a", 1, Record("A", 2) + b2},
      {"user at the limit is rewritten unchanged", a + b2, "b", 0, a + b2},
      {"new user appended after the others", a + b2, "c", 1, a + b2 + Record("C", 1)},
      {"first of two equal records counts", a + Record("A", 0), "a", 1,
       Record("A", 2) + Record("A", 0)},
      {"15-character name fills the field", "", "abcdefghijklmnopq", 1,
       Record("ABCDEFGHIJKLMNO", 1)},
      {"empty name is a name like any other", a, "\"\"", 1, a + Record("", 1)},
      {"length is compared, not only characters", Record("AB", 1), "a", 1,
       Record("AB", 1) + Record("A", 1)},
      {"fragment after the match is not reached", a + "xyz", "a", 1, Record("A", 2) + "xyz"},
      {"fragment before the end is reached for a new user", a + "xyz", "c", 100, a + "xyz"},
      {"a file holding only a fragment", "xyz", "a", 100, "xyz"},
  };
  for (const CountCase& c : cases) {
    FakePlatform host;
    host.AddFile("Korvelin.usr", c.before);
    host.AddFile("Korvelin.ini", "");
    EXPECT_EQ(RunWith(host, c.tail), c.exitCode) << c.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), c.after) << c.what;
  }
}

// Neighbours that agree in their first eight bytes make the fast scan fall
// back to exact comparison; the user must be found wherever it lies, on
// either side of a block boundary.
TEST(CountView, FindsTheUserAmongLookAlikesAtEveryPosition) {
  const std::size_t blockRecords = 14564;
  std::string lookAlikes;
  for (std::size_t i = 0; i < blockRecords + 8; ++i) {
    lookAlikes += Record("ANDERSON" + std::to_string(i % 10), 1);
  }
  for (std::size_t at :
       {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 14560u, 14562u, 14563u, 14564u, 14565u, 14571u}) {
    std::string file = lookAlikes;
    file.replace(at * 18, 18, Record("ANDERSONX", 1));
    FakePlatform host;
    host.AddFile("Korvelin.usr", file);
    host.AddFile("Korvelin.ini", "");
    EXPECT_EQ(RunWith(host, "andersonx"), 1) << at;
    std::string expected = file;
    expected.replace(at * 18, 18, Record("ANDERSONX", 2));
    EXPECT_TRUE(host.Bytes("Korvelin.usr") == expected) << "record " << at;
  }
}

TEST(CountView, MaxViewsZeroAppendsWithZeroViewsAndShowsNothing) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", "");
  BeginRunState(host);
  State().UserName = "NEW";
  State().MaxViews = 0;
  CountView(nullptr);
  EXPECT_TRUE(State().MaxReached);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("NEW", 0));
}

TEST(CountView, ReadsInLargeBlocksNotRecordByRecord) {
  FakePlatform host;
  std::string many;
  for (int i = 0; i < 10000; ++i) many += Record(std::to_string(i), 1);
  host.AddFile("Korvelin.usr", many);
  EXPECT_EQ(RunWith(host, "newcomer"), 1);
  int reads = 0;
  for (const LogEntry& entry : host.Log) reads += entry.Is(FileOp::ReadAt, "Korvelin.usr");
  EXPECT_LE(reads, 3) << "10,000 records must not take a read each";
  EXPECT_EQ(host.Bytes("Korvelin.usr"), many + Record("NEWCOMER", 1));
}

// What another run does between this run's scan and its write lock, and
// what this run must make of it: everything that decides the write is read
// again under the lock.
struct MeanwhileCase {
  const char* what;
  std::string before;     // as the scan reads it
  std::string meanwhile;  // as it is once the write lock is had
  std::string tail;
  int exitCode;
  std::string after;
};

TEST(CountView, DecidesUnderTheWriteLockFromWhatIsThereThen) {
  const std::string a = Record("A", 1), b = Record("B", 1), c = Record("C", 1), d = Record("D", 1);
  const MeanwhileCase cases[] = {
      {"found record counted by another run", a + b, a + Record("B", 4), "b", 1,
       a + Record("B", 5)},
      {"found record moved by an older release's reset", a + Record("X", 1), c + d + Record("X", 5),
       "x", 1, c + d + Record("X", 6)},
      {"new user appended meanwhile by another run", a, a + Record("N", 1) + c, "n", 1,
       a + Record("N", 2) + c},
      {"other users appended meanwhile", a, a + c, "n", 1, a + c + Record("N", 1)},
      {"file refilled with the user before the old end", a + b, c + Record("N", 1) + d, "n", 1,
       c + Record("N", 2) + d},
      {"file emptied meanwhile", a + b, "", "n", 1, Record("N", 1)},
      {"file shorter than the scan saw", a + b + d, c, "n", 1, c + Record("N", 1)},
      {"half-written record at the scan, whole at the lock", a + "\x01N", a + b, "n", 1,
       a + b + Record("N", 1)},
      {"fragment still there at the lock", a + b, a + b + "xy", "n", 100, a + b + "xy"},
      {"user found before a fragment", a + "xy", a + "xy", "a", 1, Record("A", 2) + "xy"},
  };
  for (const MeanwhileCase& m : cases) {
    FakePlatform host;
    host.AddFile("Korvelin.usr", m.before);
    host.AddFile("Korvelin.ini", "MaxViews = 10\r\n");
    host.OnOperation = [&](const LogEntry& entry) {
      if (entry.Locks(LockByte::Write, LockKind::Exclusive))
        host.Files["Korvelin.usr"].Bytes = m.meanwhile;
    };
    EXPECT_EQ(RunWith(host, m.tail + " /q"), m.exitCode) << m.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), m.after) << m.what;
  }
}

// However large the file, a run reads at most one record under the write
// lock: the one its write rests on.
TEST(CountView, ReadsUnderTheWriteLockDoNotGrowWithTheFile) {
  for (int users : {10, 100000}) {
    std::string file;
    for (int i = 0; i < users; ++i) file += Record("U" + std::to_string(i), 1);
    for (const std::string& who : {std::string("u7"), std::string("newcomer")}) {
      FakePlatform host;
      host.AddFile("Korvelin.usr", file);
      host.AddFile("Korvelin.ini", "AutoReset = On\r\n");
      host.AddFile("Korvelin.txt");
      host.Files["Korvelin.txt"].Time = {host.Clock - 1, host.Clock - 1};
      EXPECT_EQ(RunWith(host, who), 1) << who;
      std::size_t lockedBytes = 0;
      for (const LogEntry& entry : host.Log) {
        if (!entry.Is(FileOp::ReadAt, "Korvelin.usr")) continue;
        if (entry.Exclusive) {
          lockedBytes += entry.Length;
        } else {
          EXPECT_EQ(entry.Guard, LockKind::Shared) << entry;
        }
      }
      EXPECT_LE(lockedBytes, 18u) << users << " users, " << who;
    }
  }
}

// Large files are read by several threads at once where the host has the
// processors, and by a thread in the background where it has none to spare;
// the outcome is that of reading them in order.
TEST(CountView, ParallelScanFindsWhatAnOrderedScanFinds) {
  const std::size_t records = 400000;  // 7.2 MB: enough for helpers or the background
  std::string filler;
  filler.reserve(records * 18);
  for (std::size_t i = 0; i < records; ++i) filler += Record("F" + std::to_string(i % 1000), 1);
  struct Case {
    const char* what;
    std::vector<std::size_t> at;  // where the user's records are
    std::string tail;             // bytes after the records
    int exitCode;
    std::size_t countedAt;  // record counted (records: appended)
  };
  const Case cases[] = {
      {"first record", {0}, "", 1, 0},
      {"last record", {records - 1}, "", 1, records - 1},
      {"the first of two far apart wins", {300000, 20000}, "", 1, 20000},
      {"absent: appended", {}, "", 1, records},
      {"absent, fragment at the end", {}, "xyz", 100, 0},
      {"before the fragment", {records - 2}, "xyz", 1, records - 2},
  };
  for (const Case& c : cases) {
    std::string file = filler;
    for (std::size_t at : c.at) file.replace(at * 18, 18, Record("WANTED", 3));
    file += c.tail;
    // one thread; helpers; one thread in the background on a crowded machine
    for (ReadPlan plan : {ReadPlan{1, false}, ReadPlan{4, false}, ReadPlan{1, true}}) {
      FakePlatform host;
      host.Plan = plan;
      host.AddFile("Korvelin.usr", file);
      host.AddFile("Korvelin.ini", "MaxViews = 10\r\n");
      ASSERT_EQ(RunWith(host, "wanted /q"), c.exitCode) << c.what;
      std::string expected = file;
      if (c.exitCode == 1) {
        std::string counted = Record("WANTED", c.at.empty() ? 1 : 4);
        if (c.countedAt == records) {
          expected += counted;
        } else {
          expected.replace(c.countedAt * 18, 18, counted);
        }
      }
      EXPECT_TRUE(host.Bytes("Korvelin.usr") == expected)
          << c.what << ", " << plan.Threads << (plan.Crowded ? " crowded" : "");
    }
  }
}

}  // namespace
}  // namespace korvelin
