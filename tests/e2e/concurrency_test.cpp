// Many logins at once against one user file, as at nine in the morning.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>

#include "support/binaryfixture.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::Launch;
using testing::ProcessResult;
using testing::Record;
using testing::RunConcurrently;

namespace fs = std::filesystem;

constexpr int kRuns = 64;

struct Records {
  bool whole = true;        // the size is a multiple of 18
  bool holes = false;       // a record of zero bytes, as a write past the end leaves
  bool duplicates = false;  // a name stored twice
  std::map<std::string, unsigned> views;
};

Records Inspect(const std::string& bytes) {
  Records result;
  result.whole = bytes.size() % 18 == 0;
  for (std::size_t at = 0; at + 18 <= bytes.size(); at += 18) {
    std::string record = bytes.substr(at, 18);
    if (record == std::string(18, '\0')) result.holes = true;
    std::string name = record.substr(1, static_cast<unsigned char>(record[0]));
    unsigned views =
        static_cast<unsigned char>(record[16]) | (static_cast<unsigned char>(record[17]) << 8);
    if (result.views.count(name)) result.duplicates = true;
    result.views[name] = views;
  }
  return result;
}

std::vector<Launch> DistinctUsers(int round) {
  std::vector<Launch> launches;
  for (int i = 0; i < kRuns; ++i) {
    launches.push_back({{"u" + std::to_string(round) + "x" + std::to_string(i)}, {}, -1});
  }
  return launches;
}

struct ConcurrencyFixture : testing::BinaryFixture {
  void SetUp() override {
    dir.Write("Korvelin.usr", "");
    dir.Write("Korvelin.ini", "MaxViews = 60000\r\n");
  }
};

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
    std::vector<Launch> launches(kRuns, Launch{{"shared"}, {}, -1});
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
        launches.push_back({{"/r", "/q"}, shared, -1});
      } else if (i % 16 == 1) {
        launches.push_back({{"resetter"}, dir / "resetting", -1});
      } else {
        launches.push_back({{"c" + std::to_string(i)}, dir / "counting", -1});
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
      launches.push_back({{name}, {}, i % 3 == 0 ? -1 : delay(random)});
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

}  // namespace
}  // namespace korvelin
