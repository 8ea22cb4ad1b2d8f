// On a network file system a run decides from the server's file, stores its
// writes there before its locks go, and never waits inside a lock request.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fakeplatform.h"
#include "support/messages.h"
#include "userfile/userfilelocks.h"

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::FileOp;
using testing::IsSlot;
using testing::LogEntry;
using testing::Record;
using testing::RunWith;

void OnNetwork(FakePlatform& host, const std::string& users,
               const std::string& ini = "MaxViews = 10\r\n") {
  host.Network = true;
  host.AddFile("Korvelin.usr", users);
  host.AddFile("Korvelin.ini", ini);
  host.AddFile("Korvelin.txt", "news");
}

struct ElsewhereCase {
  const char* what;
  std::string before;     // what this workstation's client has cached
  std::string meanwhile;  // what another workstation left on the server
  const char* tail;
  std::string after;
  bool cacheMisleads;  // a host that trusted the cache would get it wrong
};

// The client's cache still gives the size from before the other
// workstation's appends, even once the run holds the write lock.
TEST(NetworkFileSystem, TheServersFileDecidesNotTheClientsCache) {
  const std::string a = Record("A", 1), c = Record("C", 1);
  const ElsewhereCase cases[] = {
      {"a new user goes after the records appended elsewhere", a, a + c, "n",
       a + c + Record("N", 1), true},
      {"a user appended elsewhere is counted, not appended again", a, a + Record("N", 3), "n",
       a + Record("N", 4), true},
      {"a user the cache has is counted where the server has it", a + Record("N", 1),
       a + Record("N", 5) + c, "n", a + Record("N", 6) + c, false},
  };
  for (const ElsewhereCase& e : cases) {
    for (bool network : {true, false}) {
      FakePlatform host;
      OnNetwork(host, e.before);
      host.Network = network;
      host.ClientSize = e.before.size();
      host.OnOperation = [&](const LogEntry& entry) {
        if (entry.Locks(LockByte::Write, LockKind::Exclusive))
          host.Files["Korvelin.usr"].Bytes = e.meanwhile;
      };
      EXPECT_EQ(RunWith(host, std::string(e.tail) + " /q"), 1) << e.what;
      if (network) {
        EXPECT_EQ(host.Bytes("Korvelin.usr"), e.after) << e.what;
      } else if (e.cacheMisleads) {
        // The same cache on a host that trusts it: the fixture's fault bites.
        EXPECT_NE(host.Bytes("Korvelin.usr"), e.after) << e.what << ", trusting the cache";
      }
    }
  }
}

// Every mode that reads the user file has it read from the server, set up
// as soon as it is open: no read of it, however early, comes from this
// machine's cache. A local file is read as it is.
TEST(NetworkFileSystem, ReadsFromTheServerAreSetUpBeforeTheFirstRead) {
  const std::string users = Record("A", 1) + Record("B", 2);
  for (const char* tail :
       {"a /q", "n /q", "/l", "--list --json", "--check a", "--forget a", "--reset b"}) {
    for (bool network : {true, false}) {
      FakePlatform host;
      OnNetwork(host, users);
      host.Network = network;
      RunWith(host, tail);
      bool setUp = false;
      int reads = 0, setUps = 0;
      for (const LogEntry& entry : host.Log) {
        if (entry.Is(FileOp::Open, "Korvelin.usr") || entry.Is(FileOp::Create, "Korvelin.usr")) {
          setUp = false;
        } else if (entry.Is(FileOp::ReadFromStore, "Korvelin.usr")) {
          setUp = true;
          ++setUps;
        } else if (entry.Is(FileOp::Read, "Korvelin.usr") ||
                   entry.Is(FileOp::ReadAt, "Korvelin.usr")) {
          ++reads;
          EXPECT_TRUE(setUp || !network) << tail << ": " << entry << " before ReadFromStore";
        }
      }
      EXPECT_GT(reads, 0) << tail;
      EXPECT_EQ(setUps > 0, network) << tail << (network ? ", on the network" : ", locally");
    }
  }
}

// A run of the release before this one, on another workstation, empties
// and refills the file while this run stands between its scan and its
// write, and this client's cache still has the old size: the run counts
// the record where the server has it now and never stores a name twice.
TEST(NetworkFileSystem, AnOlderReleaseRefillingTheFileMeanwhileIsNoticed) {
  const std::string a = Record("A", 1), b = Record("B", 1), c = Record("C", 1);
  const struct {
    const char* user;
    std::string before, refilled, after;
  } cases[] = {
      {"x", a + Record("X", 1) + b, b + c + Record("X", 5), b + c + Record("X", 6)},
      {"newbie", a + b, c + Record("NEWBIE", 1) + a, c + Record("NEWBIE", 2) + a},
      {"newbie", a + b + c, b, b + Record("NEWBIE", 1)},
      {"newbie", a + b, b + c, b + c + Record("NEWBIE", 1)},
  };
  for (const auto& k : cases) {
    FakePlatform host;
    OnNetwork(host, k.before);
    host.ClientSize = k.before.size();
    host.OnOperation = [&](const LogEntry& entry) {
      if (entry.Locks(LockByte::Write, LockKind::Exclusive)) {
        host.Files["Korvelin.usr"].Bytes = k.refilled;
      }
    };
    const std::string context = std::string(k.user) + " in " + ::testing::PrintToString(k.refilled);
    EXPECT_EQ(RunWith(host, std::string(k.user) + " /q"), 1) << context;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), k.after) << context;
  }
}

// Each mode that changes the file syncs after its last change, with the
// write lock still held, and before the close lets every lock go.
TEST(NetworkFileSystem, ChangesReachTheServerBeforeTheLocksGo) {
  const std::string users = Record("A", 1) + Record("B", 2);
  const struct {
    const char* what;
    const char* tail;
    const char* ini;
  } modes[] = {
      {"a count", "a", "MaxViews = 10\r\n"},
      {"a new user", "n", "MaxViews = 10\r\n"},
      {"/R", "/r", "MaxViews = 10\r\n"},
      {"an AutoReset", "a", "MaxViews = 10\r\nAutoReset = On\r\n"},
  };
  for (const auto& mode : modes) {
    FakePlatform host;
    OnNetwork(host, users, mode.ini);
    host.Files["Korvelin.txt"].Time = {host.Clock + 10, host.Clock + 10};  // newer than the users
    RunWith(host, std::string(mode.tail) + " /q");
    auto lastChange = std::find_if(host.Log.rbegin(), host.Log.rend(), [](const LogEntry& e) {
      return e.Is(FileOp::Write, "Korvelin.usr") || e.Is(FileOp::Truncate, "Korvelin.usr");
    });
    ASSERT_NE(lastChange, host.Log.rend()) << mode.what;
    auto close = std::find_if(host.Log.rbegin(), lastChange, [](const LogEntry& e) {
      return e.Is(FileOp::Close, "Korvelin.usr");
    });
    ASSERT_NE(close, lastChange) << mode.what << ": never closed";
    auto sync = std::find_if(close, lastChange,
                             [](const LogEntry& e) { return e.Is(FileOp::Sync, "Korvelin.usr"); });
    ASSERT_NE(sync, lastChange) << mode.what << ": no sync between the last change and the close";
    EXPECT_TRUE(sync->Exclusive) << mode.what << ": " << *sync;
  }
}

// A client whose read and size both end inside a record for a moment, under
// the write lock, is asked again after a pause: the count goes on where the
// server's records are. One whose end stays inside a record is a record
// cut short, 100, with the file as it was.
TEST(NetworkFileSystem, AnEndInsideARecordIsAskedAgainBeforeItIsTakenAsCutShort) {
  const std::string users = Record("A", 1) + Record("N", 3);
  const struct {
    const char* what;
    int behindForSizes;  // how many of the client's answers stay behind
    int code;
    std::string after;
  } cases[] = {
      {"behind for a moment", 2, 1, Record("A", 1) + Record("N", 4)},
      {"cut short for good", 1000, 100, users},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    OnNetwork(host, users);
    int sizesLeft = -1;
    host.OnOperation = [&](const LogEntry& entry) {
      if (entry.Is(FileOp::ReadAt, "Korvelin.usr") && entry.Exclusive && sizesLeft < 0) {
        host.ClientSize = users.size() - 9;  // the last record half there
        sizesLeft = c.behindForSizes;
      } else if (entry.Is(FileOp::Size, "Korvelin.usr") && sizesLeft > 0 && --sizesLeft == 0) {
        host.ClientSize.reset();
      }
    };
    EXPECT_EQ(RunWith(host, "n /q"), c.code) << c.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), c.after) << c.what;
    EXPECT_GT(host.PausedMs, 0) << c.what;
    EXPECT_LT(host.PausedMs, 300) << c.what << ": the asking is bounded";
  }
}

// A sync that fails (the server's EIO, a full share's ENOSPC), whichever of
// a run's syncs it is, ends the run with its number and says so: never 1
// as if the view were stored, when the change may never reach the server.
TEST(NetworkFileSystem, ASyncThatFailsEndsTheRunWithItsCause) {
  const struct {
    int error;
    HostCause cause;
    const char* line;
  } failures[] = {
      {IoError::DeviceFault,
       {5, "EIO", "Input/output error"},
       "Runtime error 162: input/output error (EIO): Korvelin.usr\r\n"},
      {IoError::ShortWrite,
       {28, "ENOSPC", "No space left on device"},
       "Runtime error 101: no space left on device (ENOSPC): Korvelin.usr\r\n"},
  };
  const std::string users = Record("A", 1);
  for (const char* tail : {"a", "n"}) {
    FakePlatform clean;
    OnNetwork(clean, users);
    ASSERT_EQ(RunWith(clean, std::string(tail) + " /q"), 1) << tail;
    int syncs = 0;
    for (std::size_t n = 1; n <= clean.Log.size(); ++n) {
      if (!clean.Log[n - 1].Is(FileOp::Sync, "Korvelin.usr")) continue;
      ++syncs;
      for (const auto& failure : failures) {
        FakePlatform host;
        OnNetwork(host, users);
        host.FailAt = static_cast<int>(n);
        host.FailError = failure.error;
        host.FailCause = failure.cause;
        const std::string context =
            std::string(tail) + ", sync " + std::to_string(syncs) + ", " + failure.cause.Name;
        EXPECT_EQ(RunWith(host, std::string(tail) + " /q"), failure.error) << context;
        EXPECT_EQ(host.Output, failure.line) << context;
      }
    }
    EXPECT_GE(syncs, 2) << tail << ": synced once the lock was had, and after the write";
  }
}

// A lock held elsewhere is asked for again and again, never waited for in
// the request, until the run's ten seconds are up: then 33, nothing changed.
TEST(NetworkFileSystem, LocksAreAskedForAndNeverWaitedForInTheRequest) {
  const std::string users = Record("A", 1);
  for (const char* tail : {"a", "n", "/r", "/l"}) {
    for (bool network : {true, false}) {
      FakePlatform host;
      OnNetwork(host, users);
      host.Network = network;
      host.LockedElsewhere = true;
      EXPECT_EQ(RunWith(host, std::string(tail) + " /q"), IoError::LockViolation) << tail;
      EXPECT_EQ(host.Bytes("Korvelin.usr"), users) << tail;
      if (network) {
        EXPECT_EQ(host.LongestLockWaitMs, 0) << tail;
        EXPECT_GE(host.PausedMs, 10'000) << tail;
        EXPECT_LT(host.PausedMs, 10'100) << tail;
      } else {
        EXPECT_GT(host.LongestLockWaitMs, 0) << tail << ": a local file waits in the request";
        EXPECT_EQ(host.PausedMs, 0) << tail;
      }
    }
  }
}

// Ask for a lock taken elsewhere until it is let go: the run then goes on
// and counts, having paused less each time at first.
TEST(NetworkFileSystem, ALockLetGoIsHadAtTheNextAsk) {
  FakePlatform host;
  OnNetwork(host, Record("A", 1));
  ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", LockByte::Write, LockKind::Exclusive));
  int asks = 0;
  host.OnOperation = [&](const LogEntry& entry) {
    if (entry.Locks(LockByte::Write, LockKind::Exclusive) && ++asks == 6) {
      host.ReleaseElsewhere("Korvelin.usr", LockByte::Write);
    }
  };
  EXPECT_EQ(RunWith(host, "a /q"), 1);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 2));
  EXPECT_EQ(asks, 6);
  // Pauses of about 1, 2, 4, 8 and 16 ms: no more than their sum.
  EXPECT_LE(host.PausedMs, 31);
  EXPECT_GE(host.PausedMs, 5);
}

// Runs ahead that get on (the file changes while this one waits) never make
// it give up; a holder that stops the file changing does, after 10 seconds
// of that; and no wait outlasts a minute in all.
TEST(NetworkFileSystem, TheTimeLimitCountsOnlyWhileNothingGetsOn) {
  const struct {
    const char* what;
    int changeEveryMs;  // another run changes the file this often; 0: never
    int releaseAtMs;    // the holder lets go after this much waiting; 0: never
    int exitCode;
    int pausedAtLeastMs, pausedBelowMs;
  } cases[] = {
      {"the file changes while the run waits 25 s", 400, 25'000, 1, 25'000, 27'000},
      // 10 s from the last change it saw, which it looks for between asks.
      {"the file stops changing after 5 s", 0, 0, IoError::LockViolation, 13'000, 16'000},
      {"the file changes, the holder never lets go", 400, 0, IoError::LockViolation, 60'000,
       60'100},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    OnNetwork(host, Record("A", 1));
    ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", LockByte::Write, LockKind::Exclusive));
    int changedAt = 0;
    host.OnOperation = [&](const LogEntry& entry) {
      if (!entry.Locks(LockByte::Write, LockKind::Exclusive)) return;
      if (c.releaseAtMs > 0 && host.PausedMs >= c.releaseAtMs) {
        host.ReleaseElsewhere("Korvelin.usr", LockByte::Write);
      }
      bool stopped = c.changeEveryMs == 0 && host.PausedMs >= 5'000;
      if (!stopped && host.PausedMs - changedAt >= (c.changeEveryMs ? c.changeEveryMs : 100)) {
        changedAt = host.PausedMs;
        host.Files["Korvelin.usr"].Time.Modified += 1;  // another run's write
      }
    };
    EXPECT_EQ(RunWith(host, "a /q"), c.exitCode) << c.what;
    EXPECT_GE(host.PausedMs, c.pausedAtLeastMs) << c.what;
    EXPECT_LT(host.PausedMs, c.pausedBelowMs) << c.what;
  }
}

// Runs queued for a slot are far back at a busy server: they ask and look
// seldom, while the runs with a slot, next to the write lock, still ask
// about every second. Others get on meanwhile (the file changes) and let go
// after 30 s; the gaps between asks and the looks are counted till then.
TEST(NetworkFileSystem, RunsQueuedForASlotAskAndLookSeldom) {
  const struct {
    const char* what;
    bool slotsTaken;  // else the write lock is held elsewhere
    int longestGapAboveMs, longestGapAtMostMs;
    int looksAtLeast, looksAtMost;
  } cases[] = {
      {"every slot taken", true, 2048, 4096, 2, 6},
      {"the write lock held", false, 512, 1024, 20, 40},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    OnNetwork(host, Record("A", 1));
    for (LockOffset slot = 0; slot < kSlotCount; ++slot) {
      if (c.slotsTaken) {
        ASSERT_TRUE(
            host.LockElsewhere("Korvelin.usr", LockByte::FirstSlot + slot, LockKind::Exclusive));
      }
    }
    if (!c.slotsTaken) {
      ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", LockByte::Write, LockKind::Exclusive));
    }
    int lastAskMs = -1, longestGapMs = 0, looks = 0, changedAt = 0;
    bool released = false;
    host.OnOperation = [&](const LogEntry& entry) {
      if (released) return;
      if (host.PausedMs - changedAt >= 400) {
        changedAt = host.PausedMs;
        host.Files["Korvelin.usr"].Time.Modified += 1;  // another run's write
      }
      if (entry.Op == FileOp::Glance) ++looks;
      bool ask = entry.Op == FileOp::Lock &&
                 (c.slotsTaken ? IsSlot(entry.Byte) : entry.Byte == LockByte::Write);
      if (!ask) return;
      if (lastAskMs >= 0) longestGapMs = std::max(longestGapMs, host.PausedMs - lastAskMs);
      lastAskMs = host.PausedMs;
      if (host.PausedMs >= 30'000) {
        released = true;
        for (LockOffset slot = 0; slot < kSlotCount; ++slot) {
          host.ReleaseElsewhere("Korvelin.usr", LockByte::FirstSlot + slot);
        }
        host.ReleaseElsewhere("Korvelin.usr", LockByte::Write);
      }
    };
    EXPECT_EQ(RunWith(host, "a /q"), 1) << c.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 2)) << c.what;
    EXPECT_GT(longestGapMs, c.longestGapAboveMs) << c.what;
    EXPECT_LE(longestGapMs, c.longestGapAtMostMs) << c.what;
    EXPECT_GE(looks, c.looksAtLeast) << c.what;
    EXPECT_LE(looks, c.looksAtMost) << c.what;
  }
}

// On a network file system each mode that changes the file lets the write
// lock go once its change is synced, before the close, which a busy server
// is slow to answer; on a local disk the close lets it go.
TEST(NetworkFileSystem, TheWriteLockGoesBeforeTheClose) {
  const std::string users = Record("A", 1) + Record("B", 2);
  for (const char* tail : {"a /q", "n /q", "/r /q", "--reset b", "--forget b"}) {
    for (bool network : {true, false}) {
      FakePlatform host;
      OnNetwork(host, users);
      host.Network = network;
      RunWith(host, tail);
      auto close = std::find_if(host.Log.rbegin(), host.Log.rend(), [](const LogEntry& e) {
        return e.Is(FileOp::Close, "Korvelin.usr");
      });
      ASSERT_NE(close, host.Log.rend()) << tail;
      auto unlock = std::find_if(close, host.Log.rend(), [](const LogEntry& e) {
        return e.Unlocks(LockByte::Write) && e.File == "Korvelin.usr";
      });
      auto sync = std::find_if(close, host.Log.rend(), [](const LogEntry& e) {
        return e.Is(FileOp::Sync, "Korvelin.usr");
      });
      if (network) {
        ASSERT_NE(unlock, host.Log.rend()) << tail << ": the write lock went with the close";
        EXPECT_TRUE(unlock->Exclusive) << tail;
        EXPECT_GT(sync - close, unlock - close) << tail << ": unlocked before the last sync";
      } else {
        // The last unlock of the write byte, if any, came before the change.
        EXPECT_TRUE(unlock == host.Log.rend() || unlock > sync) << tail;
      }
    }
  }
}

}  // namespace
}  // namespace korvelin
