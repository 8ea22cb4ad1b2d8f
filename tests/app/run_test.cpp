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

// A user file kept by an account of its own: root's runs take that account's
// rights and go on, the account's own go on, everyone else's change nothing.
TEST(Run, ProtectedUserFileIsChangedOnlyWithTheKeepersRights) {
  enum class Caller { User, Root, Keeper, UserUnprotected };
  struct Case {
    const char* line;
    Caller caller;
    int code;
    std::string file;  // Korvelin.usr afterwards
  };
  const std::string before = Record("JSMITH", 1);
  const std::string refusal =
      "Protected: only logins change Korvelin.usr, with the rights of korvelin";
  const Case cases[] = {
      {"jsmith", Caller::User, 5, before},
      {"/q jsmith", Caller::User, 5, before},
      {"/r", Caller::User, 5, before},
      {"/l", Caller::User, 5, before},
      {"--forget jsmith", Caller::User, 5, before},
      {"--reset jsmith", Caller::User, 5, before},
      {"--list", Caller::User, 5, before},
      {"--check jsmith", Caller::User, 5, before},
      {"jsmith", Caller::Root, 1, Record("JSMITH", 2)},
      {"/r", Caller::Root, 0, ""},
      {"--forget jsmith", Caller::Root, 0, ""},
      {"--check jsmith", Caller::Root, 1, before},
      {"jsmith", Caller::Keeper, 1, Record("JSMITH", 2)},
      {"jsmith", Caller::UserUnprotected, 1, Record("JSMITH", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakePlatform host;
    host.AddFile("Korvelin.usr", before);
    host.Account = "korvelin";
    host.Guard = {.Account = "korvelin",
                  .AccountId = 999,
                  .DirectoryClosed = c.caller != Caller::UserUnprotected,
                  .IsKeeper = c.caller == Caller::Keeper,
                  .IsRoot = c.caller == Caller::Root};
    EXPECT_EQ(RunWith(host, c.line), c.code);
    EXPECT_EQ(host.Bytes("Korvelin.usr"), c.file);
    EXPECT_EQ(host.Became, c.caller == Caller::Root ? "korvelin" : "");
    EXPECT_EQ(host.KeptPrivate, c.caller == Caller::Root || c.caller == Caller::Keeper);
    if (c.caller == Caller::User) {
      // Nothing of the shared directory is opened, so nothing is held either.
      EXPECT_TRUE(host.Log.empty());
      std::string_view line = c.line;
      if (line == "--check jsmith") {
        EXPECT_NE(host.Output.find("Protected: Korvelin.usr is kept by the account korvelin"),
                  std::string::npos)
            << host.Output;
      } else if (line.substr(0, 2) == "--") {
        EXPECT_EQ(host.Output, testing::LongErrorLine(refusal));
      } else if (line.find("/q") == std::string_view::npos) {
        EXPECT_EQ(host.Output, ErrorLine(refusal));
      }
    }
  }
}

}  // namespace
}  // namespace korvelin
