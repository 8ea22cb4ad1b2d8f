// Logins in storms, as at nine in the morning on a large site: thousands at
// once on a large user file, resets among them, and runs killed at random.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>

#include "support/binaryfixture.h"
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

namespace fs = std::filesystem;

// Runs under the sanitizers take ten times the memory; fewer fit at once.
constexpr int kStormRuns = KORVELIN_SANITIZED ? 300 : 2000;
constexpr int kUsers = 200'000;  // 3.6 MB

std::string UserName(int i) {
  return "U" + std::to_string(i);
}

struct StormFixture : testing::BinaryFixture {
  void SetUp() override {
    std::string users;
    users.reserve(static_cast<std::size_t>(kUsers) * 18);
    for (int i = 0; i < kUsers; ++i) users += Record(UserName(i), 0);
    dir.Write("Korvelin.usr", users);
    dir.Write("Korvelin.ini", "MaxViews = 60000\r\n");
  }

  // The storm's logins: known users from all over the file, new users, and
  // one user logging in from many workstations at once.
  static std::vector<Launch> Storm() {
    std::vector<Launch> launches;
    for (int i = 0; i < kStormRuns; ++i) {
      std::string user = i % 4 == 0   ? "NEW" + std::to_string(i)
                         : i % 4 == 1 ? "SHARED"
                                      : UserName(i * 97 % kUsers);
      launches.push_back({{user}, {}, -1, {}});
    }
    return launches;
  }

  // Every run that ended 1 is in the file, and nothing else changed.
  void ExpectEveryCount(const std::vector<Launch>& launches,
                        const std::vector<ProcessResult>& results) {
    std::map<std::string, unsigned> shown;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i].ExitCode == 1) ++shown[launches[i].Arguments[0]];
    }
    Records records = Inspect(dir.Read("Korvelin.usr"));
    ASSERT_TRUE(records.whole);
    ASSERT_FALSE(records.holes);
    ASSERT_FALSE(records.duplicates);
    for (const auto& [name, views] : records.views) {
      auto it = shown.find(name);
      EXPECT_EQ(views, it == shown.end() ? 0u : it->second) << name;
    }
    for (const auto& [name, count] : shown) EXPECT_TRUE(records.views.count(name)) << name;
  }
};

TEST_F(StormFixture, EveryLoginOfAStormEndsAndIsCounted) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "thousands of runs: POSIX processes only";
  options.TimeoutSeconds = 60;
  std::vector<Launch> launches = Storm();
  std::vector<ProcessResult> results = RunConcurrently(launches, options);
  int shown = 0;
  for (const ProcessResult& r : results) {
    ASSERT_EQ(r.ExitCode, 1) << "a login of the storm did not end with 1";
    ++shown;
  }
  EXPECT_EQ(shown, kStormRuns);
  ExpectEveryCount(launches, results);
}

// /R during a storm gets the file within the bound, however many counting
// runs keep coming: it ends with 0, not 33.
TEST_F(StormFixture, ResetDuringAStormSucceeds) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "thousands of runs: POSIX processes only";
  std::vector<Launch> launches = Storm();
  for (int i = 1; i <= 4; ++i) {
    launches.insert(launches.begin() + i * kStormRuns / 5, Launch{{"/r", "/q"}, {}, -1, {}});
  }
  std::vector<ProcessResult> results = RunConcurrently(launches, options);
  for (std::size_t i = 0; i < results.size(); ++i) {
    bool reset = launches[i].Arguments[0] == "/r";
    EXPECT_EQ(results[i].ExitCode, reset ? 0 : 1) << launches[i].Arguments[0];
  }
  Records records = Inspect(dir.Read("Korvelin.usr"));
  EXPECT_TRUE(records.whole);
  EXPECT_FALSE(records.holes);
  EXPECT_FALSE(records.duplicates);
  EXPECT_LT(records.views.size(), static_cast<std::size_t>(kUsers)) << "no reset happened";
}

// Counts, automatic resets, /R, /L, news saves and runs killed at random
// moments, all at once, round after round: after each round the file holds
// whole records, no hole, each name once, and no user has more views than
// runs for them that ended 1 or were killed (a killed run may have written).
TEST(RandomizedStorm, EveryRoundLeavesAConsistentFile) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "thousands of runs: POSIX processes only";
  testing::TempDir dir;
  dir.Write("Korvelin.usr", "");
  dir.Write("plain/Korvelin.ini", "MaxViews = 60000\r\n");
  dir.Write("auto/Korvelin.ini", "MaxViews = 60000\r\nAutoReset = On\r\n");
  dir.Write("auto/Korvelin.txt", "news");
  testing::ProcessOptions options;
  options.WorkingDirectory = dir.Path();
  options.Env["PATH"] = dir.Path().string() + ":/usr/bin:/bin";  // the user file for all
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> pick(0, 99), delay(0, 6000), user(0, 11);
  std::map<std::string, unsigned> mayHaveCounted;
  int killed = 0;
  for (int round = 0; round < 8; ++round) {
    std::vector<Launch> launches;
    for (int i = 0; i < 80; ++i) {
      int kind = pick(random);
      int kill = pick(random) < 30 ? delay(random) : -1;
      std::string name = "P" + std::to_string(user(random));
      if (kind < 3) {
        launches.push_back({{"/r", "/q"}, {}, kill, {}});
      } else if (kind < 8) {
        launches.push_back({{"/l"}, {}, kill, {}});
      } else if (kind < 11) {
        launches.push_back({{"Korvelin.txt"}, dir / "auto", -1, "/usr/bin/touch"});
      } else {
        launches.push_back({{name}, dir / (kind < 50 ? "auto" : "plain"), kill, {}});
      }
    }
    std::vector<ProcessResult> results = RunConcurrently(launches, options);
    for (std::size_t i = 0; i < results.size(); ++i) {
      const ProcessResult& r = results[i];
      const std::string& first = launches[i].Arguments[0];
      if (r.Signal == SIGKILL) ++killed;
      bool counting = first[0] == 'P';
      if (counting && (r.ExitCode == 1 || r.Signal == SIGKILL)) ++mayHaveCounted[first];
      if (r.Signal == 0) {
        ASSERT_TRUE(r.ExitCode == 0 || (counting && r.ExitCode == 1))
            << first << " ended with " << r.ExitCode << " in round " << round;
      }
    }
    Records records = Inspect(dir.Read("Korvelin.usr"));
    ASSERT_TRUE(records.whole) << "round " << round;
    ASSERT_FALSE(records.holes) << "round " << round;
    ASSERT_FALSE(records.duplicates) << "round " << round;
    for (const auto& [name, views] : records.views) {
      ASSERT_LE(views, mayHaveCounted[name]) << name << " in round " << round;
    }
  }
  EXPECT_GT(killed, 0) << "no run was killed while running: the test proved nothing";
}

}  // namespace
}  // namespace korvelin
