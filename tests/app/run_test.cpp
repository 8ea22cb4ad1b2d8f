#include "app/run.h"

#include <gtest/gtest.h>

#include "calendar/calendar.h"
#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::FakePlatform;
using testing::InfoLine;
using testing::Record;
using testing::RunWith;

TEST(Run, StartUpCapturesTheCountryMappingAndTheCurrentMonth) {
  InitCalendar({1999, 4, 2});  // so that only the run itself can set 2031-07
  FakePlatform host;
  host.Date = {2031, 7, 15};
  host.HasCountryMap = true;
  host.CountryMap[0x82] = 0x90;  // é becomes É instead of E
  RunWith(host, "/q");
  EXPECT_EQ(DefaultYear(), 2031);
  EXPECT_EQ(DefaultMonth(), 7);
  EXPECT_EQ(UpCase('\x82'), '\x90');
}

TEST(Run, LoginRoadShowsTheNewsTwiceThenNoMore) {
  FakePlatform host;
  host.AddFile("Korvelin.usr");
  EXPECT_EQ(RunWith(host, "jsmith"), 1);
  EXPECT_EQ(RunWith(host, "JSmith"), 1);
  EXPECT_EQ(RunWith(host, "jsmith"), 0);
  EXPECT_EQ(RunWith(host, "jsmith"), 0);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 2));
  EXPECT_EQ(host.OpenFiles(), 0);
}

TEST(Run, MissingUserFileIsCreatedInTheCurrentDirectoryAndUsed) {
  FakePlatform host;
  host.Program = "/tools/korvelin";
  EXPECT_EQ(RunWith(host, "jsmith"), 1);
  EXPECT_EQ(host.Output, InfoLine("Korvelin.usr not found") +
                             InfoLine("Korvelin.usr, Created in current dir.") +
                             InfoLine("Korvelin.ini not found, using defaults"));
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1));
}

TEST(Run, QuietRunsPrintNothingAndEndAlike) {
  FakePlatform host;
  EXPECT_EQ(RunWith(host, "jsmith /q"), 1);
  EXPECT_EQ(RunWith(host, "/Q jsmith"), 1);
  EXPECT_EQ(RunWith(host, "jsmith -q"), 0);
  EXPECT_EQ(host.Output, "");
}

TEST(Run, UserFileIsUsedWhereItIsFound) {
  FakePlatform host;
  host.Program = "/tools/korvelin";
  host.AddFile("/tools/Korvelin.usr", Record("JSMITH", 1));
  EXPECT_EQ(RunWith(host, "jsmith"), 1);
  EXPECT_EQ(host.Bytes("/tools/Korvelin.usr"), Record("JSMITH", 2));
  EXPECT_EQ(host.Files.count("Korvelin.usr"), 0u);
}

TEST(Run, ResetEmptiesTheFileInTheCurrentDirectory) {
  FakePlatform host;
  host.AddFile("KORVELIN.USR", Record("JSMITH", 2));
  EXPECT_EQ(RunWith(host, "/r"), 0);
  EXPECT_EQ(host.Output, InfoLine("Korvelin.usr, Created in current dir."));
  EXPECT_EQ(host.Bytes("KORVELIN.USR"), "") << "the existing file, matched ignoring case";
  EXPECT_EQ(host.Files.size(), 1u);
}

TEST(Run, UnableToCreateEndsWith12) {
  FakePlatform host;
  host.AddDirectory("Korvelin.usr");
  EXPECT_EQ(RunWith(host, "jsmith"), 12);
  EXPECT_EQ(host.Output,
            InfoLine("Korvelin.usr not found") + ErrorLine("Unable to create: Korvelin.usr"));
  FakePlatform reset;
  reset.AddDirectory("Korvelin.usr");
  EXPECT_EQ(RunWith(reset, "/r /q"), 12);
  EXPECT_EQ(reset.Output, "");
}

TEST(Run, ReadOnlyUserFileEndsWithAccessDeniedEvenWhenQuiet) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", Record("JSMITH", 1));
  host.Files["Korvelin.usr"].ReadOnly = true;
  EXPECT_EQ(RunWith(host, "jsmith /q"), 5);
  EXPECT_EQ(host.Output, "Runtime error 005: file access denied: Korvelin.usr\r\n");
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1));
}

TEST(Run, ListWithoutNameEndsWithZeroAndCountsNothing) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", Record("JSMITH", 1));
  EXPECT_EQ(RunWith(host, "/l"), 0);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1));
}

}  // namespace
}  // namespace korvelin

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::Record;
using testing::RunWith;

// A message line goes out as soon as it is made, so a line that could not be
// delivered (even one refused only when sent on) stops the count after it.
TEST(Run, UndeliveredMessageLineStopsTheCountThatFollows) {
  for (bool onlyAtFlush : {false, true}) {
    FakePlatform host;
    host.AddFile("Korvelin.usr", Record("JSMITH", 1));
    (onlyAtFlush ? host.FlushError : host.OutputError) = IoError::DeviceFault;
    EXPECT_EQ(RunWith(host, "jsmith"), 162) << onlyAtFlush;  // "Korvelin.ini not found" was lost
    EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1)) << onlyAtFlush;
    EXPECT_EQ(host.OpenFiles(), 0);
  }
}

}  // namespace
}  // namespace korvelin
