#include "core/report.h"

#include <gtest/gtest.h>

#include "core/resources.h"
#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::FakePlatform;
using testing::InfoLine;

struct ReportFixture : ::testing::Test {
  FakePlatform host;
  void SetUp() override { BeginRunState(host); }
  // The exit code Fail ended with for codes 0 and above, or -1 when Inform
  // returned.
  int Ended(std::string_view text, int code) {
    try {
      if (code < 0) {
        Inform(text);
      } else {
        Fail(text, code);
      }
    } catch (const RunEnd& end) {
      return end.Code;
    }
    return -1;
  }
};

TEST_F(ReportFixture, LinesStartWithTheNameAndMarkErrorsOnly) {
  EXPECT_EQ(Ended("hello", -1), -1);
  EXPECT_EQ(Ended("bad", 10), 10);
  EXPECT_EQ(Ended("stop", 0), 0);
  EXPECT_EQ(host.Output, InfoLine("hello") + ErrorLine("bad") + InfoLine("stop"));
  EXPECT_EQ(InfoLine("x"), "Korvelin \xF0\xF0\xF0 \ax\r\n");
}

TEST_F(ReportFixture, QuietModePrintsNothingButStillEnds) {
  State().QuietMode = true;
  EXPECT_EQ(Ended("hidden", 11), 11);
  EXPECT_EQ(Ended("hidden", -1), -1);
  EXPECT_EQ(host.Output, "");
}

TEST_F(ReportFixture, TextIsCutTo127Characters) {
  std::string text(200, 'm');
  Ended(text, -1);
  EXPECT_EQ(host.Output, InfoLine(std::string(127, 'm')));
}

TEST_F(ReportFixture, PendingFailureSilencesTextUntilAFailStopOperation) {
  host.OutputError = IoError::DeviceFault;
  EXPECT_EQ(Ended("lost", -1), -1);
  EXPECT_EQ(State().Pending.Error(), IoError::DeviceFault);
  host.OutputError = IoError::None;
  EXPECT_EQ(Ended("still lost", 12), 12);  // ends, prints nothing
  EXPECT_EQ(host.Output, "");
  host.AddFile("f");
  try {
    OpenFile file("f", OpenMode::ReadOnly, Links::Follow);
    FAIL() << "the pending failure must end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.Code, IoError::DeviceFault);
  }
  EXPECT_EQ(host.Output, "Runtime error 162: hardware failure: standard output\r\n")
      << "the report names what failed, not the file of the operation that found it";
}

TEST_F(ReportFixture, RuntimeErrorPrintsThreeDigitsEvenWhenQuiet) {
  State().QuietMode = true;
  try {
    OpenFile file("missing.usr", OpenMode::ReadWrite, Links::Refuse);
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.Code, 2);
  }
  EXPECT_EQ(host.Output, "Runtime error 002: file not found: missing.usr\r\n");
}

}  // namespace
}  // namespace korvelin
