// How runs wait for the user file's locks: in long stretches, giving up only
// when nothing gets on, never behind a run that does not go on for longer
// than they must.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support/fakeplatform.h"
#include "support/messages.h"
#include "userfile/userfilelocks.h"

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::FileOp;
using testing::IsGuard;
using testing::IsPassage;
using testing::IsSlot;
using testing::LogEntry;
using testing::Record;
using testing::RunWith;

void WithUserFile(FakePlatform& host, const std::string& users, bool network) {
  host.Network = network;
  host.AddFile("Korvelin.usr", users);
  host.AddFile("Korvelin.ini", "MaxViews = 10\r\n");
  host.AddFile("Korvelin.txt", "news");
}

std::uint64_t Pick(const FakePlatform& host) {
  return SlotPick(host.Pid);
}

// The host's clock after a wait, which the fake moves on at once.
constexpr std::int64_t kOneSecond = 1'000'000'000;
constexpr std::int64_t kTenSeconds = 10 * kOneSecond;

// Another run's write, as a host sees it: the file's time moves on.
void AnotherRunWrote(FakePlatform& host) {
  host.Files["Korvelin.usr"].Time.Modified += 1;
}

// A run tries its own slot and the few after it; with all of them taken it
// queues on its own. While the file changes (the runs ahead get on) it never
// gives up, and after a whole stretch without its slot it queues on the
// next one, whose holder may go on where its own does not; when nothing
// changes it gives up with 33, nothing changed.
TEST(UserFileLocks, ARunQueuesForItsSlotAndMovesOnOnlyWhileOthersGetOn) {
  for (bool network : {false, true}) {
    for (bool othersGetOn : {true, false}) {
      FakePlatform host;
      WithUserFile(host, Record("A", 1), network);
      // The run's own slot and the four after it are taken by runs that stay.
      for (std::uint64_t step = 0; step < 5; ++step) {
        ASSERT_TRUE(
            host.LockElsewhere("Korvelin.usr", SlotByte(Pick(host), step), LockKind::Exclusive));
      }
      host.OnOperation = [&](const LogEntry& entry) {
        if (othersGetOn && entry.Op == FileOp::Lock && IsSlot(entry.Byte)) AnotherRunWrote(host);
      };
      const std::string what = std::string(network ? "network" : "local") +
                               (othersGetOn ? ", others get on" : ", nothing gets on");
      int code = RunWith(host, "a /q");
      std::vector<LockOffset> slots;
      for (LockOffset byte : host.LockRequests) {
        if (IsSlot(byte) && (slots.empty() || slots.back() != byte)) slots.push_back(byte);
      }
      if (othersGetOn) {
        EXPECT_EQ(code, 1) << what;
        EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 2)) << what;
        // Its first few, then its own and each next one in turn.
        std::vector<LockOffset> expected;
        for (std::uint64_t step = 0; step < kSlotTries; ++step) {
          expected.push_back(SlotByte(Pick(host), step));
        }
        for (std::uint64_t step = 0; step <= 5; ++step) {
          expected.push_back(SlotByte(Pick(host), step));
        }
        EXPECT_EQ(slots, expected) << what;
      } else {
        EXPECT_EQ(code, IoError::LockViolation) << what;
        EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 1)) << what;
        EXPECT_EQ(slots.size(), kSlotTries + 1) << what << ": never left its own queue";
        EXPECT_GE(host.SteadyNs, kTenSeconds) << what << ": waited its ten seconds";
        EXPECT_LT(host.SteadyNs, kTenSeconds + kOneSecond) << what << ": and no longer";
      }
      if (!network) {
        EXPECT_EQ(host.LongestLockWaitMs, 10'000) << what << ": a stretch is long";
      }
    }
  }
}

// A counting run passes the turnstile and holds the guard by its own slot's
// bytes of them, which no other counting run holds at that moment, and never
// takes either whole: a Samba server keeps a shared lock that one run let
// go in force while another run of the same client holds that byte.
TEST(UserFileLocks, ACountingRunLocksItsSlotsOwnBytesOfTheTurnstileAndTheGuard) {
  for (bool network : {false, true}) {
    for (std::uint64_t taken : {0, 2}) {
      FakePlatform host;
      WithUserFile(host, Record("A", 1), network);
      for (std::uint64_t step = 0; step < taken; ++step) {
        ASSERT_TRUE(
            host.LockElsewhere("Korvelin.usr", SlotByte(Pick(host), step), LockKind::Exclusive));
      }
      const std::string what = std::string(network ? "network" : "local") + ", " +
                               std::to_string(taken) + " slots taken";
      EXPECT_EQ(RunWith(host, "a /q"), 1) << what;
      // Each lock step at the turnstile or the guard: what, which bytes, how.
      using Step = std::tuple<FileOp, LockOffset, std::uint64_t, LockKind>;
      std::vector<Step> steps;
      for (const LogEntry& entry : host.Log) {
        bool lockStep = entry.Op == FileOp::Lock || entry.Op == FileOp::Unlock;
        if (lockStep && (IsPassage(entry.Byte) || IsGuard(entry.Byte))) {
          LockKind kind = entry.Op == FileOp::Lock ? entry.Kind : LockKind::Shared;
          steps.emplace_back(entry.Op, entry.Byte, entry.LockLength, kind);
        }
      }
      const LockOffset slot = SlotByte(Pick(host), taken);
      const LockOffset passage = ByteOfSlot(LockByte::Turnstile, slot);
      const std::vector<Step> expected = {
          {FileOp::Lock, passage, 1, LockKind::Shared},
          {FileOp::Lock, ByteOfSlot(LockByte::Guard, slot), 1, LockKind::Shared},
          {FileOp::Unlock, passage, 1, LockKind::Shared},
      };
      EXPECT_EQ(steps, expected) << what;
    }
  }
}

// Where a lock request cannot wait (Windows), a run asks again and again:
// at once, then after 1 ms, doubling to 16 ms, within each stretch. A lock
// let go is had at the next ask; one held all along ends the run with 33
// after its ten seconds, as where the kernel waits.
TEST(UserFileLocks, WhereRequestsCannotWaitARunAsksAgainEveryFewMilliseconds) {
  for (int releaseAtAsk : {12, 0}) {  // 0: never
    FakePlatform host;
    WithUserFile(host, Record("A", 1), false);
    host.KernelLockWaits = false;
    ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", LockByte::Write, LockKind::Exclusive));
    std::vector<std::int64_t> asksAtMs;
    host.OnOperation = [&](const LogEntry& entry) {
      if (!entry.Locks(LockByte::Write, LockKind::Exclusive)) return;
      asksAtMs.push_back(host.SteadyNs / 1'000'000);
      if (static_cast<int>(asksAtMs.size()) == releaseAtAsk) {
        host.ReleaseElsewhere("Korvelin.usr", LockByte::Write);
      }
    };
    const std::string what = releaseAtAsk ? "let go" : "held all along";
    int code = RunWith(host, "a /q");
    EXPECT_EQ(host.LongestLockWaitMs, 0) << what << ": every request only asks";
    ASSERT_GE(asksAtMs.size(), 12u) << what;
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < 12; ++i) gaps.push_back(asksAtMs[i] - asksAtMs[i - 1]);
    // The try before the wait, then the stretch's own asks.
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{0, 1, 2, 4, 8, 16, 16, 16, 16, 16, 16})) << what;
    if (releaseAtAsk) {
      EXPECT_EQ(code, 1) << what;
      EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 2)) << what;
      EXPECT_EQ(asksAtMs.size(), 12u) << what << ": had at the ask after it was let go";
    } else {
      EXPECT_EQ(code, IoError::LockViolation) << what;
      EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 1)) << what;
      EXPECT_GE(host.SteadyNs, kTenSeconds) << what << ": waited its ten seconds";
      EXPECT_LT(host.SteadyNs, kTenSeconds + kOneSecond) << what << ": and no longer";
    }
  }
}

// A reset behind a login that does not go on between its scan and its write
// (it holds the guard): with the turnstile held and the file unchanged, the
// reset lets the turnstile go now and then, so that logins count meanwhile,
// and takes it again. It gets the file once the login lets go, or gives up
// with 33 after the run's ten seconds, nothing changed.
TEST(UserFileLocks, AResetBehindAStoppedLoginLetsTheTurnstileGo) {
  for (bool network : {false, true}) {
    for (int letGoAfter : {2, 0}) {  // turnstile takes; 0: never
      FakePlatform host;
      WithUserFile(host, Record("A", 1), network);
      ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", LockByte::Guard, LockKind::Shared));
      int takes = 0, letGo = 0;
      host.OnOperation = [&](const LogEntry& entry) {
        if (entry.Locks(LockByte::Turnstile, LockKind::Exclusive) && ++takes == letGoAfter) {
          host.ReleaseElsewhere("Korvelin.usr", LockByte::Guard);
        }
        if (entry.Unlocks(LockByte::Turnstile)) ++letGo;
      };
      const std::string what = std::string(network ? "network" : "local") +
                               (letGoAfter ? ", the login goes on" : ", the login never does");
      int code = RunWith(host, "/r /q");
      if (letGoAfter) {
        EXPECT_EQ(code, 0) << what;
        EXPECT_EQ(host.Bytes("Korvelin.usr"), "") << what;
        EXPECT_EQ(letGo, letGoAfter - 1) << what;
      } else {
        EXPECT_EQ(code, IoError::LockViolation) << what;
        EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 1)) << what;
        // In ten seconds: phases of a second held and a second aside; on a
        // network file system four seconds held and one aside.
        EXPECT_GE(letGo, network ? 2 : 3) << what;
        EXPECT_LE(letGo, network ? 2 : 6) << what;
        EXPECT_GE(host.SteadyNs, kTenSeconds) << what << ": waited its ten seconds";
        EXPECT_LT(host.SteadyNs, kTenSeconds + kOneSecond) << what << ": and no longer";
      }
    }
  }
}

// While the runs between their scan and their write finish (the file
// changes), the reset keeps the turnstile: logins that come now wait, and
// the reset is not starved by them.
TEST(UserFileLocks, AResetKeepsTheTurnstileWhileTheRunsAheadFinish) {
  for (bool network : {false, true}) {
    FakePlatform host;
    WithUserFile(host, Record("A", 1), network);
    ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", LockByte::Guard, LockKind::Shared));
    int asks = 0;
    bool letGo = false;
    host.OnOperation = [&](const LogEntry& entry) {
      if (entry.Unlocks(LockByte::Turnstile)) letGo = true;
      if (!entry.Locks(LockByte::Guard, LockKind::Exclusive)) return;
      AnotherRunWrote(host);
      if (++asks == 30) host.ReleaseElsewhere("Korvelin.usr", LockByte::Guard);
    };
    EXPECT_EQ(RunWith(host, "/r /q"), 0);
    EXPECT_EQ(host.Bytes("Korvelin.usr"), "");
    EXPECT_FALSE(letGo) << (network ? "network" : "local");
  }
}

// On a network file system a count can take seconds: runs ahead that change
// the file only every 2.5 s still get on, and the reset keeps the turnstile
// until they are done, instead of letting more logins past it.
TEST(UserFileLocks, OnANetworkFileSystemAResetWaitsOutSlowCounts) {
  FakePlatform host;
  WithUserFile(host, Record("A", 1), true);
  ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", LockByte::Guard, LockKind::Shared));
  const std::int64_t gap = 2'500'000'000;
  const std::int64_t guardGoes = 30 * kOneSecond;
  std::int64_t nextChange = gap;
  bool letGo = false;
  host.OnOperation = [&](const LogEntry& entry) {
    if (entry.Unlocks(LockByte::Turnstile)) letGo = true;
    for (; host.SteadyNs >= nextChange && nextChange < guardGoes; nextChange += gap) {
      AnotherRunWrote(host);
    }
    if (host.SteadyNs >= guardGoes) host.ReleaseElsewhere("Korvelin.usr", LockByte::Guard);
  };
  EXPECT_EQ(RunWith(host, "/r /q"), 0);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), "");
  EXPECT_FALSE(letGo);
  EXPECT_GE(host.SteadyNs, guardGoes);
}

// Each wait of a login is one of its own: having a lock is progress, so
// waits of seven seconds each for the turnstile, the guard and the write
// lock, with the file unchanged all along, end in a count, not in 33 once
// they add up to ten seconds; a single wait of twelve seconds ends in 33.
TEST(UserFileLocks, ALoginsWaitsForEachLockDoNotAddUp) {
  struct Case {
    int writeHeldMs;  // after the guard is let go
    int code;
  };
  for (bool network : {false, true}) {
    for (Case c : {Case{7'000, 1}, Case{12'000, IoError::LockViolation}}) {
      FakePlatform host;
      WithUserFile(host, Record("A", 1), network);
      for (LockRange held : {LockByte::Turnstile, LockByte::Guard, LockRange(LockByte::Write)}) {
        ASSERT_TRUE(host.LockElsewhere("Korvelin.usr", held, LockKind::Exclusive));
      }
      const std::int64_t guardGoes = 14 * kOneSecond;
      const std::int64_t writeGoes = guardGoes + std::int64_t{c.writeHeldMs} * 1'000'000;
      host.OnOperation = [&](const LogEntry&) {
        if (host.SteadyNs >= 7 * kOneSecond)
          host.ReleaseElsewhere("Korvelin.usr", LockByte::Turnstile);
        if (host.SteadyNs >= guardGoes) host.ReleaseElsewhere("Korvelin.usr", LockByte::Guard);
        if (host.SteadyNs >= writeGoes) host.ReleaseElsewhere("Korvelin.usr", LockByte::Write);
      };
      const std::string what = std::string(network ? "network" : "local") + ", write lock held " +
                               std::to_string(c.writeHeldMs) + " ms";
      EXPECT_EQ(RunWith(host, "a /q"), c.code) << what;
      if (c.code == 1) {
        EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 2)) << what;
        EXPECT_GE(host.SteadyNs, writeGoes) << what;
      } else {
        EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("A", 1)) << what;
        EXPECT_LT(host.SteadyNs, writeGoes) << what << ": gave up after its ten seconds";
      }
    }
  }
}

}  // namespace
}  // namespace korvelin
