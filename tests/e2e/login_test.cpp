// The built program, run as a login script runs it, in temporary directories.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/binaryfixture.h"
#include "support/heldlock.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::InfoLine;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::Record;
using testing::RunBinary;
using testing::TempDir;
using testing::TestData;

namespace fs = std::filesystem;

const std::string kNoConfig = InfoLine("Korvelin.ini not found, using defaults");

using LoginFixture = testing::BinaryFixture;

TEST_F(LoginFixture, LoginRoadShowsTheNewsTwiceThenNoMore) {
  dir.Write("Korvelin.usr", "");
  for (int expected : {1, 1, 0, 0}) {
    ProcessResult result = Run({"jsmith"});
    EXPECT_EQ(result.ExitCode, expected);
    EXPECT_EQ(result.Output, kNoConfig);
  }
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 2));
}

TEST_F(LoginFixture, QuietMissingFileIsCreatedSilently) {
  EXPECT_EQ(Run({"jsmith", "/q"}).ExitCode, 1);
  EXPECT_EQ(Run({"/Q", "jsmith"}).Output, "");
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 2));
}

TEST_F(LoginFixture, MissingUserFileIsReportedCreatedAndCounted) {
  // Made with the umask of the run: 022 leaves other users no write, 0 all.
  const struct {
    mode_t umask;
    std::string said;
  } cases[] = {
      {0, InfoLine("Korvelin.usr not found") + InfoLine("Korvelin.usr, Created in current dir.") +
              InfoLine("Korvelin.ini not found, using defaults")},
      {022, InfoLine("Korvelin.usr not found") + InfoLine("Korvelin.usr, Created in current dir.") +
                InfoLine("Korvelin.usr: only its owner may write it; others' logins end with 5") +
                InfoLine("Korvelin.ini not found, using defaults")},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "Korvelin.usr");
    mode_t before = ::umask(c.umask);
    ProcessResult result = Run({"jsmith"});
    ::umask(before);
    EXPECT_EQ(result.ExitCode, 1);
    // Windows keeps who may write in an ACL, which the program does not read.
    const std::string& said = testing::ProgramRunsOnPosix() ? c.said : cases[0].said;
    EXPECT_EQ(result.Output, said) << "umask " << c.umask;
    EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
  }
}

TEST_F(LoginFixture, LongHelpAndVersionWinOverTheRestOfTheLine) {
  dir.Write("Korvelin.usr", "");
  ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Output, TestData("help-utf8.txt")) << "UTF-8 on a pipe too";
  ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Output, "korvelin " KORVELIN_VERSION "\n");
  ProcessResult after = Run({"--forget", "jsmith", "--help"});
  EXPECT_EQ(after.ExitCode, 0);
  EXPECT_EQ(after.Output, TestData("help-utf8.txt"));
  // One argument with a blank in it is a user name, not the flag.
  EXPECT_EQ(Run({"--help ", "/q"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("--HELP ", 1));
}

TEST_F(LoginFixture, ArgumentWithABlankIsOneUserName) {
  dir.Write("Korvelin.usr", "");
  EXPECT_EQ(Run({"john smith"}).ExitCode, 1);
  EXPECT_EQ(Run({""}).ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JOHN SMITH", 1) + Record("", 1));
}

TEST_F(LoginFixture, ResetEmptiesTheFileMatchedIgnoringCase) {
  dir.Write("KORVELIN.USR", Record("JSMITH", 2));
  ProcessResult result = Run({"/R"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, InfoLine("Korvelin.usr, Created in current dir."));
  EXPECT_EQ(dir.Read("KORVELIN.USR"), "");
  EXPECT_FALSE(fs::exists(dir / "Korvelin.usr") && fs::exists(dir / "KORVELIN.USR") &&
               !fs::equivalent(dir / "Korvelin.usr", dir / "KORVELIN.USR"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(LoginFixture, UpperCaseFileCopiedFromAnOldServerIsCounted) {
  dir.Write("KORVELIN.USR", Record("JSMITH", 1));
  EXPECT_EQ(Run({"jsmith"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("KORVELIN.USR"), Record("JSMITH", 2));
}

TEST_F(LoginFixture, FilesAreSearchedInCurrentThenProgramThenPathDirectories) {
  InstallProgram("tools");
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "pathdir");
  options.WorkingDirectory = dir / "work";
  options.Env["PATH"] = (dir / "empty").string() + ":" + (dir / "pathdir").string();
  dir.Write("pathdir/Korvelin.usr", "");
  dir.Write("tools/Korvelin.usr", "");
  fs::create_directory(dir / "work/Korvelin.usr");  // a directory does not count

  EXPECT_EQ(Run({"a"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("tools/Korvelin.usr"), Record("A", 1));
  fs::remove(dir / "tools/Korvelin.usr");
  EXPECT_EQ(Run({"b"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("pathdir/Korvelin.usr"), Record("B", 1));
  fs::remove(dir / "work/Korvelin.usr");
  dir.Write("work/Korvelin.usr", "");
  EXPECT_EQ(Run({"c"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("work/Korvelin.usr"), Record("C", 1));
  EXPECT_EQ(dir.Read("pathdir/Korvelin.usr"), Record("B", 1));
}

struct ParameterCase {
  std::vector<std::string> arguments;
  int exitCode;
  std::string output;
};

TEST_F(LoginFixture, ParameterErrorsAndHelpScreensByteForByte) {
  const ParameterCase cases[] = {
      {{}, 10, TestData("help.bin")},
      {{"/?"}, 10, TestData("help.bin")},
      {{"/q", "/?"}, 10, TestData("help.bin")},
      {{"/I"}, 0, TestData("confighelp.bin")},
      {{"jsmith", "-i"}, 0, TestData("confighelp.bin")},
      {{"/x"}, 10, ErrorLine("Unknown option: x")},
      {{"a", "b"}, 10, ErrorLine("Too many parameters")},
      {{"a", "/l"}, 10, ErrorLine("Cannot combine UserName with /R or /L")},
      {{"/l", "/r"}, 10, ErrorLine("/L & /R  makes not much sense")},
      {{"/q"}, 10, ""},
  };
  for (const ParameterCase& c : cases) {
    ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.ExitCode, c.exitCode) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.Output, c.output) << ::testing::PrintToString(c.arguments);
  }
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "no parameter error may create a file";
}

TEST_F(LoginFixture, TrailingFragmentEndsWith100UnlessTheUserComesFirst) {
  dir.Write("Korvelin.usr", Record("A", 1) + "frag");
  EXPECT_EQ(Run({"a"}).ExitCode, 1);
  ProcessResult result = Run({"b", "/q"});
  EXPECT_EQ(result.ExitCode, 100);
  EXPECT_EQ(result.Output, "Runtime error 100: disk read error: Korvelin.usr\r\n");
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("A", 2) + "frag");
}

TEST_F(LoginFixture, FileWithoutWritePermissionEndsWithAccessDenied) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("file modes and another user id");
  dir.Write("Korvelin.usr", Record("A", 1));
  fs::permissions(dir / "Korvelin.usr",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (testing::RunningAsRoot()) {
    // Root passes every permission check; the login is a plain user's.
    fs::permissions(dir.Path(), fs::perms::all);
    InstallProgram("bin");
    fs::permissions(dir / "bin", fs::perms::all);
    options.UserId = 65534;
  }
  ProcessResult result = Run({"a"});
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_EQ(result.Output,
            kNoConfig + "Runtime error 005: permission denied (EACCES): Korvelin.usr\r\n");
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("A", 1));
}

TEST_F(LoginFixture, KeyboardBreakEndsWith255AndPrintsNothing) {
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  dir.Write("Korvelin.ini", "");
  // Another run holding the lock keeps this one waiting (under Wine, a Linux
  // lock holds off LockFileEx: Wine takes the same fcntl lock).
  testing::HeldLock other((dir / "Korvelin.usr").string(), true);
  ASSERT_TRUE(other.Held());
  // Wine turns SIGINT into Ctrl-C for the console handler, once it has
  // started the program: give it time.
  // On Linux the break comes once the run waits for the lock, so a slow
  // start (a sanitizer build on a busy machine) cannot meet it unprepared.
  options.SignalAfterMs = testing::ProgramRunsOnPosix() ? 10'000 : 3000;
  options.SignalOnceIn = "fcntl_setlk";
  options.Signal = SIGINT;
  ProcessResult result = Run({"jsmith"});
  EXPECT_EQ(result.ExitCode, 255);
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

// Job control never stops a run: it may be waiting for a lock or holding
// one that every login waits for. A Ctrl-Z (SIGTSTP) while it waits leaves
// it waiting, and it counts once the lock is let go.
TEST_F(LoginFixture, JobControlNeverStopsARunWaitingForALock) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "POSIX job control";
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  dir.Write("Korvelin.ini", "");
  auto other = std::make_unique<testing::HeldLock>((dir / "Korvelin.usr").string(), true);
  ASSERT_TRUE(other->Held());
  options.SignalAfterMs = 10'000;
  options.SignalOnceIn = "fcntl_setlk";
  options.Signal = SIGTSTP;
  options.TimeoutSeconds = 8;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    other.reset();
  });
  ProcessResult result = Run({"jsmith"});
  release.join();
  EXPECT_FALSE(result.TimedOut) << "stopped";
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 2));
}

}  // namespace
}  // namespace korvelin
