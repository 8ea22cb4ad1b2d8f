// --forget and --reset killed at every system call they make, one kill per
// run (strace injects SIGKILL as the call is entered, so the call itself is
// not made): the file is whole records after each, no user is lost, and a
// --forget run again afterwards leaves every user stored once.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/binaryfixture.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::Record;
using testing::RunBinary;
using testing::TempDir;

constexpr const char* kStrace = "/usr/bin/strace";
const char* const kNames[] = {"ALICE", "BOB", "CAROL", "DAVE", "EVE"};

std::string Users() {
  std::string bytes;
  unsigned views = 1;
  for (const char* name : kNames) bytes += Record(name, views++);
  return bytes;
}

ProcessOptions Options(const TempDir& dir) {
  ProcessOptions options;
  options.WorkingDirectory = dir.Path();
  options.Program = kStrace;
  // LeakSanitizer cannot trace a traced process.
  options.Env = {{"PATH", "/usr/bin:/bin"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  return options;
}

// How often the run makes each system call, from a trace of a whole run.
std::map<std::string, int> CallsOf(const std::vector<std::string>& task) {
  TempDir dir;
  dir.Write("Korvelin.usr", Users());
  std::vector<std::string> arguments = {"-f", "-qq", "-o", (dir / "trace").string(),
                                        testing::ProgramUnderTest()};
  arguments.insert(arguments.end(), task.begin(), task.end());
  EXPECT_EQ(RunBinary(arguments, Options(dir)).ExitCode, 0);
  std::map<std::string, int> calls;
  std::ifstream trace(dir / "trace");
  for (std::string line; std::getline(trace, line);) {
    std::size_t start = line.find_first_not_of("0123456789 ");
    std::size_t open = line.find('(', start);
    if (start == std::string::npos || open == std::string::npos || line[start] == '<') continue;
    ++calls[line.substr(start, open - start)];
  }
  return calls;
}

// The records of a file of whole records.
std::vector<std::string> RecordsIn(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 18 <= bytes.size(); at += 18)
    records.push_back(bytes.substr(at, 18));
  return records;
}

TEST(KilledAtEverySystemCall, NoUserIsLostAndAForgetAgainLeavesEachOnce) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("strace");
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  {
    TempDir probe;
    ProcessResult traced = RunBinary({"-qq", "-o", "/dev/null", "/bin/true"}, Options(probe));
    if (traced.ExitCode != 0) GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
  }
  const std::vector<std::vector<std::string>> tasks = {
      {"--forget", "bob"}, {"--forget", "eve"}, {"--reset", "bob"}, {"--forget", "alice"}};
  const std::vector<std::string> before = RecordsIn(Users());
  for (const auto& task : tasks) {
    const std::string who = task[1] == "bob" ? "BOB" : task[1] == "eve" ? "EVE" : "ALICE";
    const bool forget = task[0] == "--forget";
    int kills = 0;
    for (const auto& [call, count] : CallsOf(task)) {
      // A kill at a call that only maps memory leaves the files as a kill
      // at the next call does; a sanitized build makes hundreds of them.
      bool memoryOnly = call == "mmap" || call == "munmap" || call == "mprotect" || call == "brk" ||
                        call == "madvise" || call == "sigaltstack";
      for (int n = 1; n <= count && !memoryOnly; ++n) {
        TempDir dir;
        dir.Write("Korvelin.usr", Users());
        std::vector<std::string> arguments = {
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "inject=" + call + ":signal=KILL:when=" + std::to_string(n),
            testing::ProgramUnderTest()};
        arguments.insert(arguments.end(), task.begin(), task.end());
        RunBinary(arguments, Options(dir));
        ++kills;
        const std::string context =
            task[0] + " " + task[1] + ", killed at " + call + " #" + std::to_string(n);
        std::string now = dir.Read("Korvelin.usr");
        ASSERT_EQ(now.size() % 18, 0u) << context << ": a fragment";
        std::vector<std::string> records = RecordsIn(now);
        // Every other user is there with the record as it was; the user
        // asked for as it was or as the task leaves it.
        for (const std::string& record : before) {
          bool asked =
              record.substr(1, who.size()) == who && record[0] == static_cast<char>(who.size());
          int found = static_cast<int>(std::count(records.begin(), records.end(), record));
          if (!asked) {
            EXPECT_GE(found, 1) << context << ": " << record.substr(1, 5) << " lost";
          } else if (!forget) {
            int cleared =
                static_cast<int>(std::count(records.begin(), records.end(), Record(who, 0)));
            EXPECT_EQ(found + cleared, 1) << context;
          } else {
            EXPECT_LE(found, 1) << context;
          }
        }
        // A user twice only as a record moved into a gap, its copy still at
        // the end; a forget again removes the copy.
        std::size_t distinct = records.size();
        for (std::size_t i = 0; i < records.size(); ++i) {
          for (std::size_t j = 0; j < i; ++j) {
            if (records[i] != records[j]) continue;
            --distinct;
            EXPECT_EQ(i, records.size() - 1) << context << ": a copy not at the end";
          }
        }
        EXPECT_GE(distinct + 1, records.size()) << context << ": more than one copy";
        if (forget) {
          ProcessOptions again = Options(dir);
          again.Program = testing::ProgramUnderTest();
          int code = RunBinary(task, again).ExitCode;
          EXPECT_TRUE(code == 0 || code == 13) << context << ": again ended " << code;
          std::vector<std::string> after = RecordsIn(dir.Read("Korvelin.usr"));
          EXPECT_EQ(after.size(), before.size() - 1) << context << ": after a forget again";
          for (const std::string& record : before) {
            bool asked = record.substr(1, who.size()) == who;
            EXPECT_EQ(std::count(after.begin(), after.end(), record), asked ? 0 : 1)
                << context << ": after a forget again, " << record.substr(1, 5);
          }
        }
      }
    }
    EXPECT_GT(kills, 20) << task[0] << ": the trace found too few calls";
  }
}

}  // namespace
}  // namespace korvelin
