// Every file operation of every mode, failed in turn: each failing run ends
// with a clear exit code and leaves the user file as it was before the run or
// as a whole run leaves it, never in between.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::FileOp;
using testing::LogEntry;
using testing::Record;
using testing::RunWith;

// Midnight of a day in December 2026, UTC.
FileTimes Day(int day) {
  std::int64_t at = (1'796'083'200 + (day - 1) * 86'400LL) * 1'000'000'000;
  return {at, at};
}

struct Scenario {
  const char* what;
  const char* tail;
  std::function<void(FakePlatform&)> setup;
  std::string after;  // the user file after a run with no failure
  int successCode;
  std::vector<std::string> between;  // states a completed step of the run leaves
};

const std::string kBefore = Record("A", 1) + Record("B", 1);

void WithUsers(FakePlatform& host) {
  host.AddFile("Korvelin.usr", kBefore);
  host.AddFile("Korvelin.ini", "MaxViews = 5\r\n");
}

void WithNewerNews(FakePlatform& host) {
  WithUsers(host);
  host.Files["Korvelin.usr"].Time = Day(1);
  host.AddFile("Korvelin.txt");
  host.Files["Korvelin.txt"].Time = Day(2);
  host.Files["Korvelin.ini"].Bytes = "AutoReset = On\r\n";
}

const Scenario kScenarios[] = {
    {"count a known user", "b", WithUsers, Record("A", 1) + Record("B", 2), 1, {}},
    {"append a new user", "c", WithUsers, kBefore + Record("C", 1), 1, {}},
    {"automatic reset, then count",
     "a",
     WithNewerNews,
     Record("A", 1),
     1,
     // the reset done and the count failed; or a news time unknown, so no reset
     {"", Record("A", 2) + Record("B", 1)}},
    {"reset by /R", "/r", WithUsers, "", 0, {}},
    {"list", "/l", WithUsers, kBefore, 0, {}},
    {"list for scripts", "--list --json", WithUsers, kBefore, 0, {}},
    {"forget a user", "--forget a", WithUsers, Record("B", 1), 0, {}},
    {"reset one user", "--reset b", WithUsers, Record("A", 1) + Record("B", 0), 0, {}},
    {"check a set-up", "--check b", WithUsers, kBefore, 1, {}},
};

// The tail a scenario runs with in quiet mode: long options have no /Q.
std::string Quietly(const Scenario& scenario) {
  std::string tail = scenario.tail;
  return tail.rfind("--", 0) == 0 ? tail : tail + " /q";
}

// Whether a failure of the given operation may end the run with this code.
bool ExpectedCode(int code, const LogEntry& operation, int error, const Scenario& scenario) {
  if (operation.Op == FileOp::Create) return code == ExitCode::CannotCreate;
  if (operation.Op == FileOp::FileTime) return code == scenario.successCode;  // 0 and 0
  if (operation.Op == FileOp::Glance) return code == scenario.successCode;    // only a look
  // A lock refused once is waited for: then had, as nobody else holds it.
  if (operation.Op == FileOp::Lock && error == IoError::LockViolation) {
    return code == scenario.successCode;
  }
  // A read cut short at a record boundary is simply read on.
  bool read = operation.Op == FileOp::Read || operation.Op == FileOp::ReadAt ||
              operation.Op == FileOp::ReadFromStore;
  if (read && error == IoError::ReadPastEnd) {
    return code == error || code == scenario.successCode;
  }
  return code == error;
}

TEST(FaultInjection, EveryOperationOfEveryModeFailsCleanly) {
  const int errors[] = {IoError::AccessDenied,  IoError::DeviceFault, IoError::WriteProtected,
                        IoError::LockViolation, IoError::ReadPastEnd, IoError::ShortWrite};
  for (const Scenario& scenario : kScenarios) {
    for (int error : errors) {
      for (int n = 1;; ++n) {
        FakePlatform host;
        scenario.setup(host);
        host.FailAt = n;
        host.FailError = error;
        int code = RunWith(host, scenario.tail);
        const std::string now = host.Bytes("Korvelin.usr");
        const std::string context = std::string(scenario.what) + ", error " +
                                    std::to_string(error) + ", failing operation " +
                                    std::to_string(n);
        if (host.Operations < n) {
          EXPECT_EQ(code, scenario.successCode) << context;
          EXPECT_EQ(now, scenario.after) << context;
          break;
        }
        const LogEntry& at = host.Log[static_cast<std::size_t>(n - 1)];
        bool whole = now == kBefore || now == scenario.after ||
                     std::find(scenario.between.begin(), scenario.between.end(), now) !=
                         scenario.between.end();
        EXPECT_TRUE(whole) << context << " (" << at << "): " << ::testing::PrintToString(now);
        EXPECT_EQ(host.LeftOpen, 0) << context << " (" << at << "): a file outlived its part";
        EXPECT_FALSE(host.SignalsHeld()) << context << " (" << at << "): breaks still held";
        bool configuration = at.File.find("Korvelin.ini") != std::string::npos;
        if (!configuration) {
          // The reader's failures wait for the next fail-stop operation, whose
          // own number they then give; tested with the reader.
          // A check asks the login first; a failure of what it reads after
          // that leaves the login's answer standing, and says so.
          bool explained = code == scenario.successCode &&
                           host.Output.find("the login's answer stands") != std::string::npos;
          EXPECT_TRUE(ExpectedCode(code, at, error, scenario) || explained)
              << context << " (" << at << "): exit code " << code;
        }
        // The error line names the file whose operation failed, whichever
        // later operation reports it.
        // (A run of long options ends its lines with LF alone; a listing
        // for scripts writes them to standard error.)
        const std::string& said = host.ErrorOutput.empty() ? host.Output : host.ErrorOutput;
        std::size_t line = said.rfind("Runtime error ");
        if (code == error && line != std::string::npos) {
          std::string named = said.substr(line);
          named = named.substr(named.find(": ", named.find(": ") + 2) + 2);
          named = named.substr(0, named.find('\n') + 1);  // a check says more after it
          std::string end = std::string(scenario.tail).rfind("--", 0) == 0 ? "\n" : "\r\n";
          EXPECT_EQ(named, at.File + end) << context << " (" << at << ")";
        }
        ASSERT_LT(n, 60) << context << ": the run never completed";
      }
    }
  }
}

// The changes of each mode are made only under the exclusive write lock and
// the guard (exclusive to empty the file), with breaks held until the file
// is closed.
TEST(FaultInjection, ChangesHappenUnderTheLockWithSignalsHeld) {
  for (const Scenario& scenario : kScenarios) {
    FakePlatform host;
    scenario.setup(host);
    EXPECT_EQ(RunWith(host, scenario.tail), scenario.successCode) << scenario.what;
    bool changing = false;
    for (const LogEntry& entry : host.Log) {
      bool write = entry.Is(FileOp::Write, "Korvelin.usr");
      bool truncate = entry.Is(FileOp::Truncate, "Korvelin.usr");
      if (write || truncate) {
        changing = true;
        EXPECT_TRUE(entry.Exclusive) << scenario.what << ": " << entry;
        EXPECT_TRUE(entry.Guard.has_value()) << scenario.what << ": " << entry;
        if (truncate) {
          EXPECT_EQ(entry.Guard, LockKind::Exclusive) << scenario.what << ": " << entry;
        }
        EXPECT_TRUE(entry.Held) << scenario.what << ": " << entry;
      }
      if (changing && entry.Is(FileOp::Close, "Korvelin.usr")) {
        EXPECT_TRUE(entry.Held) << scenario.what << ": " << entry;
        changing = false;
      }
    }
  }
}

// A count cut short by a full disk leaves the record as it was: from 255 to
// 256 the low byte is stored and the high one is not, which without the
// record put back would read 0, and the user would see the news again.
TEST(FaultInjection, AShortWriteOfACountPutsTheRecordBack) {
  const std::string before = Record("A", 1) + Record("B", 255) + Record("C", 1);
  for (const char* user : {"b", "n"}) {  // a count, and an append
    FakePlatform host;
    host.AddFile("Korvelin.usr", before);
    host.AddFile("Korvelin.ini", "MaxViews = 300\r\n");
    host.FailError = IoError::ShortWrite;
    host.OnOperation = [&](const LogEntry& entry) {
      if (host.FailAt == 0 && entry.Is(FileOp::Write, "Korvelin.usr"))
        host.FailAt = host.Operations;
    };
    EXPECT_EQ(RunWith(host, std::string(user) + " /q"), IoError::ShortWrite) << user;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), before) << user;
  }
}

TEST(FaultInjection, LockHeldElsewhereEndsEveryModeWith33AndChangesNothing) {
  for (const Scenario& scenario : kScenarios) {
    FakePlatform host;
    scenario.setup(host);
    host.LockedElsewhere = true;
    EXPECT_EQ(RunWith(host, Quietly(scenario)), IoError::LockViolation) << scenario.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), kBefore) << scenario.what;
    // A check says what it found before it reads the user file; a listing
    // for scripts says it on standard error.
    bool check = std::string(scenario.tail).rfind("--check", 0) == 0;
    bool script = std::string(scenario.tail).rfind("--list", 0) == 0;
    const std::string& said = script ? host.ErrorOutput : host.Output;
    std::size_t error = said.find("Runtime error 033: ");
    EXPECT_TRUE(check ? error != std::string::npos : error == 0) << scenario.what << ": " << said;
    if (script) {
      EXPECT_EQ(host.Output, "") << scenario.what;
    }
  }
}

// Another program's open that does not share the file (a virus scanner, an
// SMB server still breaking another client's lease) passes: each mode waits
// it out and does its work.
TEST(FaultInjection, AnOpenRefusedForSharingIsTriedAgainInEveryMode) {
  for (const Scenario& scenario : kScenarios) {
    FakePlatform host;
    scenario.setup(host);
    host.Files["Korvelin.usr"].NotSharedFor = 3;
    host.Files["Korvelin.ini"].NotSharedFor = 2;
    EXPECT_EQ(RunWith(host, Quietly(scenario)), scenario.successCode)
        << scenario.what << ": " << host.Output << host.ErrorOutput;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), scenario.after) << scenario.what;
    EXPECT_EQ(host.Files["Korvelin.usr"].NotSharedFor, 0) << scenario.what;
    EXPECT_GT(host.PausedMs, 0) << scenario.what;
    EXPECT_LT(host.PausedMs, 1'000) << scenario.what;
  }
}

// One that stays ends the run with 32 after about 10 s, the file unchanged;
// /R, which makes the file, with 12 as for any file it cannot make.
TEST(FaultInjection, AFileKeptUnsharedEndsEveryModeWith32AfterTenSeconds) {
  for (const Scenario& scenario : kScenarios) {
    FakePlatform host;
    scenario.setup(host);
    host.Files["Korvelin.usr"].NotSharedFor = 1'000'000;
    bool creates = std::string(scenario.tail) == "/r";
    EXPECT_EQ(RunWith(host, Quietly(scenario)),
              creates ? ExitCode::CannotCreate : IoError::SharingViolation)
        << scenario.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), kBefore) << scenario.what;
    bool script = std::string(scenario.tail).rfind("--list", 0) == 0;
    const std::string& said = script ? host.ErrorOutput : host.Output;
    // Quiet, /R says nothing; a runtime error is said even then.
    if (!creates) {
      EXPECT_NE(said.find("Runtime error 032: file is in use by another program: Korvelin.usr"),
                std::string::npos)
          << scenario.what << ": " << said;
    }
    // A check opens the file for the login and again for itself.
    bool check = std::string(scenario.tail).rfind("--check", 0) == 0;
    EXPECT_GE(host.PausedMs, 10'000) << scenario.what;
    EXPECT_LE(host.PausedMs, (check ? 2 : 1) * 11'000) << scenario.what;
  }
}

}  // namespace
}  // namespace korvelin
