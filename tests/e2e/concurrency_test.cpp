// Many logins at once against one user file, as at nine in the morning.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "support/binaryfixture.h"
#include "support/heldlock.h"
#include "support/messages.h"
#include "support/records.h"

namespace korvelin {
namespace {

using testing::Inspect;
using testing::Launch;
using testing::ProcessResult;
using testing::Record;
using testing::Records;
using testing::RunConcurrently;
using testing::SteppedRun;

namespace fs = std::filesystem;

constexpr int kRuns = 64;

std::vector<Launch> DistinctUsers(int round) {
  std::vector<Launch> launches;
  for (int i = 0; i < kRuns; ++i) {
    launches.push_back({{"u" + std::to_string(round) + "x" + std::to_string(i)}, {}, -1, {}});
  }
  return launches;
}

struct ConcurrencyFixture : testing::BinaryFixture {
  void SetUp() override {
    dir.Write("Korvelin.usr", "");
    dir.Write("Korvelin.ini", "MaxViews = 60000\r\n");
  }
};

// How /proc/locks and fdinfo name the file's inode (":1234 " after the
// device); empty when the file is not there.
std::string InodeField(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return ":" + std::to_string(info.st_ino) + " ";
}

// Waits until some process sleeps in the kernel for a lock of the file (a
// "->" line of /proc/locks), for at most 20 s; whether it came to that. A
// test that must know a run is queued asks this instead of guessing a time.
bool SomeRunWaitsForALockOf(const fs::path& file) {
  const std::string inode = InodeField(file);
  if (inode.empty()) return false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < end;) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ConcurrencyFixture, DistinctNewUsersEachGetExactlyOneRecord) {
  for (int round = 0; round < 5; ++round) {
    std::vector<ProcessResult> results = RunConcurrently(DistinctUsers(round), options);
    for (const ProcessResult& r : results) ASSERT_EQ(r.ExitCode, 1);
  }
  Records records = Inspect(dir.Read("Korvelin.usr"));
  EXPECT_TRUE(records.whole);
  EXPECT_FALSE(records.duplicates);
  EXPECT_EQ(records.views.size(), 5u * kRuns);
  for (const auto& [name, views] : records.views) EXPECT_EQ(views, 1u) << name;
}

TEST_F(ConcurrencyFixture, SharedUserCountsEveryRunThatShowedTheNews) {
  int shown = 0;
  for (int round = 0; round < 5; ++round) {
    std::vector<Launch> launches(kRuns, Launch{{"shared"}, {}, -1, {}});
    for (const ProcessResult& r : RunConcurrently(launches, options)) {
      ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << r.ExitCode;
      shown += r.ExitCode == 1;
    }
  }
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("SHARED", static_cast<unsigned>(shown)));
  EXPECT_EQ(shown, 5 * kRuns);
}

// Resets by /R and by a news file that is always newer race with counting:
// the file must stay whole records, without holes, each name once.
TEST_F(ConcurrencyFixture, ResetsRacingWithCountsLeaveWholeRecords) {
  fs::path shared = dir.Path();
  fs::create_directories(dir / "resetting");
  dir.Write("resetting/Korvelin.ini", "AutoReset = On\r\n");
  dir.Write("resetting/Korvelin.txt", "news");
  Touch("resetting/Korvelin.txt", "2099-01-01 00:00:00");
  fs::create_directories(dir / "counting");
  options.Env["PATH"] = shared.string() + ":/usr/bin:/bin";
  for (int round = 0; round < 8; ++round) {
    std::vector<Launch> launches;
    for (int i = 0; i < kRuns; ++i) {
      if (i % 16 == 0) {
        launches.push_back({{"/r", "/q"}, shared, -1, {}});
      } else if (i % 16 == 1) {
        launches.push_back({{"resetter"}, dir / "resetting", -1, {}});
      } else {
        launches.push_back({{"c" + std::to_string(i)}, dir / "counting", -1, {}});
      }
    }
    for (const ProcessResult& r : RunConcurrently(launches, options)) {
      ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << r.ExitCode;
    }
    Records records = Inspect(dir.Read("Korvelin.usr"));
    ASSERT_TRUE(records.whole) << "round " << round;
    ASSERT_FALSE(records.holes) << "round " << round;
    ASSERT_FALSE(records.duplicates) << "round " << round;
  }
  EXPECT_FALSE(fs::exists(dir / "counting/Korvelin.usr"));
}

// The same load without the lock loses records: proof that the tests above
// can fail.
TEST_F(ConcurrencyFixture, WithoutTheLockRecordsAreLost) {
  options.Program = testing::UnlockedProgramUnderTest();
  bool lost = false;
  for (int round = 0; round < 10 && !lost; ++round) {
    dir.Write("Korvelin.usr", "");
    RunConcurrently(DistinctUsers(round), options);
    Records records = Inspect(dir.Read("Korvelin.usr"));
    lost = records.views.size() < static_cast<std::size_t>(kRuns) || records.holes;
  }
  EXPECT_TRUE(lost) << "64 unlocked runs never overwrote each other's records";
}

// Runs killed at random moments leave whole records, each name at most once
// and no count above the number of runs for it.
TEST_F(ConcurrencyFixture, RunsKilledAtRandomMomentsLeaveAConsistentFile) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("SIGKILL at chosen moments");
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay(0, 8000);
  std::map<std::string, unsigned> started;
  int killed = 0;
  for (int round = 0; round < 10; ++round) {
    std::vector<Launch> launches;
    for (int i = 0; i < kRuns; ++i) {
      std::string name = i % 2 ? "shared" : "k" + std::to_string(i % 8);
      launches.push_back({{name}, {}, i % 3 == 0 ? -1 : delay(random), {}});
      ++started[name == "shared" ? "SHARED" : "K" + std::to_string(i % 8)];
    }
    for (const ProcessResult& r : RunConcurrently(launches, options)) killed += r.Signal == SIGKILL;
    Records records = Inspect(dir.Read("Korvelin.usr"));
    ASSERT_TRUE(records.whole) << "round " << round;
    ASSERT_FALSE(records.holes) << "round " << round;
    ASSERT_FALSE(records.duplicates) << "round " << round;
    for (const auto& [name, views] : records.views) {
      ASSERT_LE(views, started[name]) << name << " in round " << round;
    }
  }
  EXPECT_GT(killed, 0) << "no run was killed while running: the test proved nothing";
}

// First logins into a missing file, all at once: whichever run creates it,
// every record is kept.
TEST_F(ConcurrencyFixture, FirstLoginsIntoAMissingFileKeepEveryRecord) {
  for (int round = 0; round < 3; ++round) {
    fs::remove(dir / "Korvelin.usr");
    for (const ProcessResult& r : RunConcurrently(DistinctUsers(round), options)) {
      ASSERT_EQ(r.ExitCode, 1);
    }
    Records records = Inspect(dir.Read("Korvelin.usr"));
    ASSERT_TRUE(records.whole);
    ASSERT_FALSE(records.duplicates);
    EXPECT_EQ(records.views.size(), static_cast<std::size_t>(kRuns)) << "round " << round;
  }
}

// A run that found the file missing, and gets to create it only after other
// runs have made it and counted into it, uses the file that is there.
TEST_F(ConcurrencyFixture, LateCreatorUsesTheFileOthersMade) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  fs::remove(dir / "Korvelin.usr");
  SteppedRun late({"latecomer"}, options);
  ASSERT_TRUE(late.WaitForStop());  // found the file missing, about to create it
  for (const ProcessResult& r : RunConcurrently(DistinctUsers(0), options)) {
    ASSERT_EQ(r.ExitCode, 1);
  }
  EXPECT_EQ(late.Finish().ExitCode, 1);
  Records records = Inspect(dir.Read("Korvelin.usr"));
  EXPECT_TRUE(records.whole);
  EXPECT_EQ(records.views.size(), static_cast<std::size_t>(kRuns) + 1);
  EXPECT_EQ(records.views["LATECOMER"], 1u);
}

// Between its scan and its write a run holds no lock that other counting
// runs wait for; whatever they append meanwhile it reads before appending.
TEST_F(ConcurrencyFixture, RunBetweenScanAndWriteSeesWhatOthersAppended) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  dir.Write("Korvelin.usr", Record("A", 1) + Record("B", 1));
  SteppedRun counting({"newbie"}, options);
  ASSERT_TRUE(counting.WaitForStop());  // scanned, about to take the write lock
  for (const char* user : {"newbie", "c", "a"}) EXPECT_EQ(Run({user}).ExitCode, 1) << user;
  EXPECT_EQ(counting.Finish().ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"),
            Record("A", 2) + Record("B", 1) + Record("NEWBIE", 2) + Record("C", 1));
}

// Nobody empties the file under a run between its scan and its write: /R
// waits for the write.
TEST_F(ConcurrencyFixture, ResetWaitsForARunBetweenItsScanAndItsWrite) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  dir.Write("Korvelin.usr", Record("A", 1));
  SteppedRun counting({"a"}, options);
  ASSERT_TRUE(counting.WaitForStop());
  std::atomic<int> resetCode{-1};
  std::thread reset([&] { resetCode = testing::RunBinary({"/r", "/q"}, options).ExitCode; });
  EXPECT_TRUE(SomeRunWaitsForALockOf(dir / "Korvelin.usr")) << "/R did not wait";
  EXPECT_EQ(resetCode, -1) << "/R did not wait";
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("A", 1));
  EXPECT_EQ(counting.Finish().ExitCode, 1);
  reset.join();
  EXPECT_EQ(resetCode, 0);
  EXPECT_EQ(dir.Read("Korvelin.usr"), "");
}

// A reset waiting for a run between its scan and its write goes before the
// logins that come after it: they queue behind the reset, and count into the
// emptied file once it has been emptied, rather than ahead of the reset.
TEST_F(ConcurrencyFixture, LoginsThatComeAfterAWaitingResetQueueBehindIt) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  dir.Write("Korvelin.usr", Record("A", 1));
  SteppedRun counting({"a"}, options);
  ASSERT_TRUE(counting.WaitForStop());  // holds the guard, about to take the write lock
  std::atomic<int> resetCode{-1}, loginCode{-1};
  std::thread reset([&] { resetCode = testing::RunBinary({"/r", "/q"}, options).ExitCode; });
  EXPECT_TRUE(SomeRunWaitsForALockOf(dir / "Korvelin.usr"))
      << "the reset never waited for the guard";
  std::thread login([&] { loginCode = testing::RunBinary({"n", "/q"}, options).ExitCode; });
  // Time enough for a login that does not queue to count and end.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(loginCode, -1) << "the login did not queue behind the waiting reset";
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("A", 1));
  EXPECT_EQ(counting.Finish().ExitCode, 1);
  reset.join();
  login.join();
  EXPECT_EQ(resetCode, 0);
  EXPECT_EQ(loginCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("N", 1));
}

// A login frozen between its scan and its write (stopped, or its workstation
// gone) keeps the guard, and a reset must wait for it; but the logins that
// come meanwhile are not kept waiting behind the reset: they count within a
// few seconds. The reset gets the file once the frozen run is gone.
TEST_F(ConcurrencyFixture, AResetBehindAFrozenLoginHoldsUpNoLogin) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  dir.Write("Korvelin.usr", Record("A", 1));
  SteppedRun frozen({"a"}, options);
  ASSERT_TRUE(frozen.WaitForStop());  // holds the guard, about to take the write lock
  std::atomic<int> resetCode{-1};
  std::thread reset([&] { resetCode = testing::RunBinary({"/r", "/q"}, options).ExitCode; });
  // The reset holds the turnstile and waits for the guard.
  EXPECT_TRUE(SomeRunWaitsForALockOf(dir / "Korvelin.usr"))
      << "the reset never waited for the guard";
  for (const char* user : {"p", "q", "r"}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({user, "/q"}).ExitCode, 1) << user;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << user;
  }
  EXPECT_EQ(resetCode, -1) << "the reset went on without the guard";
  EXPECT_EQ(dir.Read("Korvelin.usr"),
            Record("A", 1) + Record("P", 1) + Record("Q", 1) + Record("R", 1));
  ::kill(frozen.Pid(), SIGKILL);
  reset.join();
  EXPECT_EQ(resetCode, 0);
  EXPECT_EQ(dir.Read("Korvelin.usr"), "");
}

// A run of the release before this one takes the write lock alone, so it
// may empty and refill the file while a run stands between its scan and its
// write. That run counts the record where it is now and never stores a name
// twice.
TEST_F(ConcurrencyFixture, OlderReleaseRefillingTheFileMeanwhileIsNoticed) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  const std::string a = Record("A", 1), b = Record("B", 1), c = Record("C", 1);
  struct Case {
    const char* user;
    std::string before, refilled, after;
  };
  const Case cases[] = {
      {"x", a + Record("X", 1) + b, b + c + Record("X", 5), b + c + Record("X", 6)},
      {"newbie", a + b, c + Record("NEWBIE", 1) + a, c + Record("NEWBIE", 2) + a},
      {"newbie", a + b + c, b, b + Record("NEWBIE", 1)},
  };
  for (const Case& k : cases) {
    dir.Write("Korvelin.usr", k.before);
    SteppedRun counting({k.user}, options);
    ASSERT_TRUE(counting.WaitForStop());
    {
      testing::HeldLock old((dir / "Korvelin.usr").string(), true);
      ASSERT_TRUE(old.Held());
      dir.Write("Korvelin.usr", k.refilled);
    }
    EXPECT_EQ(counting.Finish().ExitCode, 1) << k.user;
    EXPECT_EQ(dir.Read("Korvelin.usr"), k.after) << k.user;
  }
}

// A login first waits for its slot, and holds nothing while it waits: a
// reset that comes meanwhile goes first, and the login then counts into the
// emptied file, once its slot is free.
TEST_F(ConcurrencyFixture, ALoginWaitingForItsSlotHoldsUpNobody) {
  dir.Write("Korvelin.usr", Record("OLD", 1));
  auto slots = std::make_unique<testing::HeldLock>((dir / "Korvelin.usr").string(),
                                                   LockByte::FirstSlot, true, kSlotCount);
  ASSERT_TRUE(slots->Held());
  ProcessResult reset;
  std::string afterReset;
  std::thread meanwhile([&] {
    // Long enough for the login to start and reach its slot, under Wine too.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    reset = testing::RunBinary({"/r", "/q"}, options);
    afterReset = dir.Read("Korvelin.usr");
    slots.reset();
  });
  ProcessResult login = Run({"waiter"});
  meanwhile.join();
  EXPECT_EQ(reset.ExitCode, 0);
  EXPECT_EQ(afterReset, "") << "the login did not wait for its slot, or held up the reset";
  EXPECT_EQ(login.ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("WAITER", 1));
}

// The locks that the given processes hold on one file, as each one's
// /proc/<pid>/fdinfo lists them (/proc/locks lists every file's locks and,
// read while they change, may skip or repeat lines).
struct HeldLocks {
  int slots = 0, guards = 0, all = 0;
  std::set<std::uint64_t> guardBytes;  // which bytes of the guard are held
};

HeldLocks LocksHeldOn(const fs::path& file, const std::vector<int>& pids) {
  HeldLocks held;
  const std::string inode = InodeField(file);
  if (inode.empty()) return held;
  for (int pid : pids) {
    std::error_code ignored;
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", ignored)) {
      std::ifstream lines(fd.path());
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("lock:", 0) != 0 || line.find(inode) == std::string::npos) continue;
        std::istringstream fields(line.substr(line.find(inode) + inode.size()));
        std::uint64_t start = 0;
        fields >> start;
        ++held.all;
        held.slots += start >= LockByte::FirstSlot && start < LockByte::FirstSlot + kSlotCount;
        const LockRange guard = LockByte::Guard;
        if (start >= guard.First && start < guard.First + guard.Length) {
          ++held.guards;
          held.guardBytes.insert(start);
        }
      }
    }
  }
  return held;
}

// However many logins arrive at once, only those with a slot hold anything:
// the locks held on the file stay as few as the slots.
TEST_F(ConcurrencyFixture, ManyWaitingLoginsHoldNoMoreLocksThanTheSlots) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs the stopping build, a POSIX program";
  if (!fs::exists("/proc/self/fdinfo")) GTEST_SKIP() << "needs Linux's /proc/<pid>/fdinfo";
  constexpr int kLogins = 160;
  std::vector<std::unique_ptr<SteppedRun>> runs;
  for (int i = 0; i < kLogins; ++i) {
    runs.push_back(
        std::make_unique<SteppedRun>(std::vector<std::string>{"s" + std::to_string(i)}, options));
  }
  // Each run with a slot stops before the write lock, holding it and the guard.
  // The wait ends once the slots are full, or no run has stopped for a
  // second: a slot that none of the waiting runs' first tries reached stays
  // free while the runs ahead stand still (once in a CI run, 63 of 64). The
  // waiting runs give up after 10 s without a change, so the wait must end
  // well before (160 starts took 8 s in a sanitized build on a busy machine).
  std::vector<bool> stopped(kLogins, false);
  int stops = 0;
  auto lastStop = std::chrono::steady_clock::now();
  auto deadline = lastStop + std::chrono::seconds(9);
  while (stops < static_cast<int>(kSlotCount) && std::chrono::steady_clock::now() < deadline &&
         (stops == 0 || std::chrono::steady_clock::now() - lastStop < std::chrono::seconds(1))) {
    for (int i = 0; i < kLogins; ++i) {
      if (!stopped[i] && runs[i]->StoppedNow()) {
        stopped[i] = true, ++stops;
        lastStop = std::chrono::steady_clock::now();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<int> pids;
  for (const auto& run : runs) pids.push_back(run->Pid());
  HeldLocks held = LocksHeldOn(dir / "Korvelin.usr", pids);
  // Nearly every slot is taken; each run that holds one, and only such a
  // run, holds a byte of the guard, each its own.
  EXPECT_GE(stops, static_cast<int>(kSlotCount) - 4) << "runs past their slot";
  EXPECT_LE(stops, static_cast<int>(kSlotCount)) << "runs past their slot";
  EXPECT_EQ(held.slots, stops);
  EXPECT_EQ(held.guards, stops);
  EXPECT_EQ(held.guardBytes.size(), static_cast<std::size_t>(stops)) << "no byte held twice";
  EXPECT_LE(held.all, static_cast<int>(2 * kSlotCount) + 4)
      << "locks held with " << kLogins << " logins under way";
  // Let the stopped ones end; the others then take their slots and stop in
  // turn, to be let go as they come.
  std::vector<bool> ended(kLogins, false);
  int done = 0;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (done < kLogins && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < kLogins; ++i) {
      if (ended[i]) continue;
      if (!stopped[i]) stopped[i] = runs[i]->StoppedNow();
      if (!stopped[i]) continue;
      EXPECT_EQ(runs[i]->Finish().ExitCode, 1) << "s" << i;
      ended[i] = true, ++done;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(done, kLogins);
  EXPECT_EQ(Inspect(dir.Read("Korvelin.usr")).views.size(), static_cast<std::size_t>(kLogins));
}

}  // namespace
}  // namespace korvelin
