// Standard output that fails: a full device, a pipe whose reader has gone.
// No failure is reported as success, and no view is used up that the login
// script could not be told about. On both hosts: under Wine the Windows
// build gets the full device as ERROR_DISK_FULL (101) and the closed pipe as
// ERROR_PIPE_NOT_CONNECTED (162, as EPIPE is).

#include <gtest/gtest.h>

#include "support/binaryfixture.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ProcessResult;
using testing::Record;

struct OutputFixture : testing::BinaryFixture {
  std::string Users(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += Record("USER" + std::to_string(i), 1);
    return bytes;
  }
};

TEST_F(OutputFixture, ListingToAFullDeviceEndsWithTheWriteError) {
  // Small enough to sit in the output buffer until the end, and large enough
  // to fill it several times.
  for (int users : {1, 20000}) {
    dir.Write("Korvelin.usr", Users(users));
    options.StdoutPath = "/dev/full";
    ProcessResult result = Run({"/l"});
    EXPECT_EQ(result.Signal, 0) << users;
    EXPECT_EQ(result.ExitCode, 101) << users << " users";
  }
}

TEST_F(OutputFixture, ClosedPipeStopsTheCountBehindAnUnseenMessage) {
  // No Korvelin.ini: the run has a message line to write before it counts.
  dir.Write("Korvelin.usr", Record("BOB", 1));
  options.StdoutReaderGone = true;
  ProcessResult result = Run({"bob"});
  EXPECT_EQ(result.Signal, 0) << "never dies of SIGPIPE";
  EXPECT_EQ(result.ExitCode, 162);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("BOB", 1)) << "no view used up";

  // With nothing to say, the run counts and answers by its exit code alone.
  dir.Write("Korvelin.ini", "");
  result = Run({"bob"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("BOB", 2));
}

TEST_F(OutputFixture, ClosedPipeStopsAListingWithItsErrorNumber) {
  dir.Write("Korvelin.usr", Users(3));
  options.StdoutReaderGone = true;
  ProcessResult result = Run({"/l"});
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 162);
}

// A reader that takes the start and goes (korvelin /L | head): the write
// under way stores part of its bytes, the next finds the pipe closed, and
// the run ends as for a closed pipe, not as for a full disk.
TEST_F(OutputFixture, PipeClosedPartWayStopsAListingWithItsErrorNumber) {
  if (!testing::ProgramRunsOnPosix()) GTEST_SKIP() << "needs a POSIX shell pipeline";
  dir.Write("Korvelin.usr", Users(20000));
  const std::string code = (dir / "code").string();
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(
        testing::Shell("cd '" + dir.Path().string() + "' && { '" + testing::ProgramUnderTest() +
                       "' /l; echo $? >'" + code + "'; } | head -c 100 >/dev/null"),
        0);
    EXPECT_EQ(dir.Read("code"), "162\n") << "round " << round;
  }
}

// Whatever the run did, output that could not be written ends it with the
// write error: help screens and the version too.
TEST_F(OutputFixture, ScreensToAFullDeviceEndWithTheWriteError) {
  dir.Write("Korvelin.ini", "");
  options.StdoutPath = "/dev/full";
  for (const char* screen : {"/?", "/i", "--help", "--version"}) {
    ProcessResult result = Run({screen});
    EXPECT_EQ(result.Signal, 0) << screen;
    EXPECT_EQ(result.ExitCode, 101) << screen;
  }
  options.StdoutPath.clear();
  options.StdoutReaderGone = true;
  EXPECT_EQ(Run({"--version"}).ExitCode, 162) << "a closed pipe";
}

}  // namespace
}  // namespace korvelin
