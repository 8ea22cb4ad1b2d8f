#include "userfile/autoreset.h"

#include <gtest/gtest.h>

#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"
#include "userfile/userfilelocks.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::FakePlatform;
using testing::FileOp;
using testing::IsPassage;
using testing::LogEntry;
using testing::Record;
using testing::RunWith;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;

// An instant in December 2026, UTC.
std::int64_t December(int day, int hour = 0) {
  return (1'796'083'200 + (day - 1) * 86'400LL) * kSecond + hour * kHour;
}

// A file written at that instant.
FileTimes Written(std::int64_t at) {
  return {at, at};
}

struct ResetCase {
  const char* what;
  FileTimes news, users;
  bool reset;
};

TEST(ResetIfNewsChanged, EmptiesTheUserFileOnlyWhenTheNewsIsStrictlyNewer) {
  const std::int64_t t = December(22, 8);
  const ResetCase cases[] = {
      {"news a day newer", Written(t), Written(December(21, 17)), true},
      {"news a nanosecond newer", Written(t + 1), Written(t), true},
      // whole-second times give every login in the save's second its time
      {"equal instants: saved in the tick of the last count", Written(t), Written(t), false},
      {"news older", Written(t - kSecond / 2), Written(t), false},
      {"user file time unknown", Written(t), FileTimes{}, true},
      {"news time unknown", FileTimes{}, Written(t), false},
      // touch -d, or an archive: dated back, stored later
      {"news dated back, still newer", {t - kHour, t}, Written(t - 2 * kHour), true},
      {"news dated back before the last count", {t - kHour, t}, Written(t - kHour / 2), false},
      // dated ahead: counts from when it was stored, so it resets once
      {"news dated ahead, stored after the last count",
       {t + 86'400 * kSecond, t},
       Written(t - kSecond),
       true},
      {"news dated ahead, stored before the last count",
       {t + 86'400 * kSecond, t},
       Written(t + kSecond),
       false},
  };
  for (const ResetCase& c : cases) {
    FakePlatform host;
    host.AddFile("Korvelin.txt", "news");
    host.Files["Korvelin.txt"].Time = c.news;
    host.AddFile("Korvelin.usr", Record("JSMITH", 2));
    host.Files["Korvelin.usr"].Time = c.users;
    BeginRunState(host);
    OpenFile news(State().NewsFileName, OpenMode::ReadOnly, Links::Follow);
    ResetIfNewsChanged(news);
    news.Close();
    EXPECT_EQ(host.Bytes("Korvelin.usr").empty(), c.reset) << c.what;
    EXPECT_EQ(host.OpenFiles(), 0) << c.what;
  }
}

// AutoReset on, the user file with these users written at usersAt, the news
// file saved at newsAt.
void WithAutoReset(FakePlatform& host, bool network, const std::string& users, std::int64_t usersAt,
                   std::int64_t newsAt) {
  host.Network = network;
  host.AddFile("Korvelin.usr", users);
  host.Files["Korvelin.usr"].Time = Written(usersAt);
  host.AddFile("Korvelin.ini", "AutoReset = On\r\n");
  host.AddFile("Korvelin.txt");
  host.Files["Korvelin.txt"].Time = Written(newsAt);
}

// A news file saved while the run writes its count, stamped with the very
// time of that write or just before it: the run empties the file and counts
// again, so that the save is not lost, and the next run counts on.
TEST(ResetIfNewsChanged, NewsSavedWhileTheRunWritesIsNotLost) {
  for (bool network : {false, true}) {
    for (std::int64_t stampedAt : {0, -1}) {  // relative to the write's time
      const std::string what =
          std::string(network ? "network, " : "local, ") + std::to_string(stampedAt);
      FakePlatform host;
      WithAutoReset(host, network, Record("JSMITH", 1) + Record("OTHER", 1), December(22, 8),
                    December(22, 7));
      bool saved = false;
      host.OnOperation = [&](const LogEntry& entry) {
        if (!saved && entry.Is(FileOp::Write, "Korvelin.usr")) {
          host.Files["Korvelin.txt"].Time = Written(host.Clock + stampedAt);
          saved = true;
        }
      };
      EXPECT_EQ(RunWith(host, "jsmith"), 1) << what;
      EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1)) << what;
      host.Clock += 1;
      EXPECT_EQ(RunWith(host, "jsmith"), 1) << what;
      EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 2))
          << what << ": one reset for one save";
    }
  }
}

// Logins right after a save: users JSMITH and OTHER counted before it.
void SavedAfterTheCounts(FakePlatform& host, bool network) {
  WithAutoReset(host, network, Record("JSMITH", 2) + Record("OTHER", 1), December(22, 7),
                December(22, 8));
}

// A login that finds the news newer after its scan lets the guard go before
// it asks for the write lock: the first emptier waits for the guard, and
// every other such login held it through a turn of the write lock, only to
// find the same.
TEST(ResetIfNewsChanged, ALoginNeverHoldsTheGuardWhileItAsksForTheWriteLock) {
  for (bool network : {false, true}) {
    FakePlatform host;
    SavedAfterTheCounts(host, network);
    bool guardShared = false, askedWithIt = false;
    host.OnOperation = [&](const LogEntry& entry) {
      if (entry.LocksASlotsGuard(LockKind::Shared)) guardShared = true;
      // On a network file system the file is opened anew instead.
      if (entry.UnlocksASlotsGuard() || entry.Is(FileOp::Close, "Korvelin.usr")) {
        guardShared = false;
      }
      if (entry.Locks(LockByte::Write, LockKind::Exclusive) && guardShared) askedWithIt = true;
    };
    EXPECT_EQ(RunWith(host, "jsmith"), 1);
    EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1));
    EXPECT_FALSE(askedWithIt) << (network ? "network" : "local");
  }
}

// On a network file system a login that turns emptier lets go by opening
// the file anew, never by unlocking the guard: Samba leaves a shared lock
// that a handle let go in force while another handle of the same server
// process holds the byte, until the handle closes, and such a login kept
// the guard from the emptier ahead of it. On a local disk it unlocks.
TEST(ResetIfNewsChanged, OnANetworkFileSystemAnEmptierLetsTheGuardGoByAFreshOpen) {
  struct Case {
    bool network;
    int guardUnlocks, opens;
  };
  for (Case c : {Case{false, 1, 1}, Case{true, 0, 2}}) {
    FakePlatform host;
    SavedAfterTheCounts(host, c.network);
    int guardUnlocks = 0, opens = 0;
    host.OnOperation = [&](const LogEntry& entry) {
      if (entry.UnlocksASlotsGuard()) ++guardUnlocks;
      if (entry.Is(FileOp::Open, "Korvelin.usr")) ++opens;
    };
    EXPECT_EQ(RunWith(host, "jsmith"), 1);
    EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1));
    EXPECT_EQ(guardUnlocks, c.guardUnlocks) << (c.network ? "network" : "local");
    EXPECT_EQ(opens, c.opens) << (c.network ? "network" : "local");
    EXPECT_EQ(host.OpenFiles(), 0);
  }
}

// Queued behind another emptier, a login leaves the queue once the file's
// time shows that it emptied the file for this news, and counts into it:
// it does not wait for the turnstile, which the other one still holds, nor
// empty the file again. Only a run that saw the news saved while it wrote
// stays in the queue however the file's time stands, as no other run can
// tell: its own write carries that time.
TEST(ResetIfNewsChanged, AQueuedLoginLeavesOnceAnotherEmptiedTheFile) {
  for (bool network : {false, true}) {
    for (bool savedAsItWrote : {false, true}) {
      FakePlatform host;
      SavedAfterTheCounts(host, network);
      if (savedAsItWrote) host.Files["Korvelin.txt"].Time = Written(December(22, 6));
      int turnstileAsks = 0;
      bool passed = false, taken = false, wrote = false;
      host.OnOperation = [&](const LogEntry& entry) {
        if (savedAsItWrote && !wrote && entry.Is(FileOp::Write, "Korvelin.usr")) {
          wrote = true;
          host.Files["Korvelin.txt"].Time = Written(host.Clock);
        }
        // Past the turnstile, the run finds it taken by an emptier.
        if (!passed) {
          passed = entry.Op == FileOp::Unlock && IsPassage(entry.Byte);
          return;
        }
        if (!taken) {
          taken = host.LockElsewhere("Korvelin.usr", LockByte::Turnstile, LockKind::Exclusive);
        }
        if (entry.Locks(LockByte::Turnstile, LockKind::Exclusive) && ++turnstileAsks == 3) {
          // The other emptier empties the file and counts OTHER.
          host.Files["Korvelin.usr"].Bytes = Record("OTHER", 1);
          host.Files["Korvelin.usr"].Time = Written(host.Clock + kSecond);
          if (savedAsItWrote) host.ReleaseElsewhere("Korvelin.usr", LockByte::Turnstile);
        }
      };
      const std::string what = std::string(network ? "network" : "local") +
                               (savedAsItWrote ? ", saved as it wrote" : ", saved before");
      EXPECT_EQ(RunWith(host, "jsmith"), 1) << what;
      EXPECT_EQ(host.Bytes("Korvelin.usr"),
                savedAsItWrote ? Record("JSMITH", 1) : Record("OTHER", 1) + Record("JSMITH", 1))
          << what;
    }
  }
}

TEST(ResetIfNewsChanged, MissingNewsFileEndsWith2AndChangesNothing) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", Record("JSMITH", 1));
  host.AddFile("Korvelin.ini", "AutoReset = On\r\nNewsFile = bulletin.txt\r\n");
  EXPECT_EQ(RunWith(host, "jsmith"), 2);
  EXPECT_EQ(host.Output, ErrorLine("NewsFile: bulletin.txt not found"));
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1));
}

TEST(ResetIfNewsChanged, ResetRunCountsTheUserAsNew) {
  FakePlatform host;
  host.Program = "/tools/korvelin";
  host.AddFile("Korvelin.usr", Record("JSMITH", 2) + Record("OTHER", 1));
  host.Files["Korvelin.usr"].Time = Written(December(1));
  host.AddFile("Korvelin.ini", "AutoReset = On\r\nNewsFile = news.txt\r\n");
  host.AddFile("/tools/news.txt", "fresh news");
  host.Files["/tools/news.txt"].Time = Written(December(22, 7));
  EXPECT_EQ(RunWith(host, "jsmith"), 1);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1));
  EXPECT_EQ(State().NewsFileName,
            "/tools/news.txt");  // the name as written, found in the program directory
  EXPECT_EQ(RunWith(host, "jsmith"), 1) << "the count's write makes the file newer again";
  EXPECT_EQ(RunWith(host, "jsmith"), 0);
}

TEST(ResetIfNewsChanged, ResetHappensEvenWhenTodayIsOutsideTheWindow) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", Record("JSMITH", 2));
  host.Files["Korvelin.usr"].Time = Written(December(1));
  host.AddFile("Korvelin.txt");
  host.Files["Korvelin.txt"].Time = Written(December(2));
  host.AddFile("Korvelin.ini", "AutoReset=On\r\nLastDate=2026-12-21\r\n");
  EXPECT_EQ(RunWith(host, "jsmith"), 0);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), "");
}

TEST(ResetIfNewsChanged, EachFailedOperationEndsTheRunWithItsNumber) {
  const std::string before = Record("JSMITH", 2);
  for (int n = 1;; ++n) {
    FakePlatform host;
    host.AddFile("Korvelin.usr", before);
    host.Files["Korvelin.usr"].Time = Written(December(1));
    host.AddFile("Korvelin.txt");
    host.Files["Korvelin.txt"].Time = Written(December(2));
    host.AddFile("Korvelin.ini", "AutoReset=On\r\nLastDate=2026-12-21\r\n");
    host.FailAt = n;
    host.FailError = IoError::AccessDenied;
    int code = RunWith(host, "jsmith /q");
    if (host.Operations < n) {
      EXPECT_EQ(code, 0);
      break;
    }
    const LogEntry& at = host.Log[static_cast<std::size_t>(n - 1)];
    const std::string now = host.Bytes("Korvelin.usr");
    EXPECT_TRUE(now == before || now.empty()) << "failing " << at;
    // Covered with the reader, wherever the file was found.
    if (at.File.find("Korvelin.ini") != std::string::npos) continue;
    if (at.Op == FileOp::FileTime) {
      // A failed time query is 0 and 0, never an error.
      EXPECT_EQ(code, 0) << "failing " << at;
    } else {
      EXPECT_EQ(code, IoError::AccessDenied) << "failing " << at;
    }
    ASSERT_LT(n, 40);
  }
}

}  // namespace
}  // namespace korvelin
