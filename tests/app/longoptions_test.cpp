// The administrator's long options: --list for scripts, --forget and
// --reset of one user, and --check, the dry run that explains.

#include <gtest/gtest.h>

#include <string>

#include "app/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::FakePlatform;
using testing::FileOp;
using testing::InfoLine;
using testing::LogEntry;
using testing::Record;
using testing::RunWith;

void WithUsers(FakePlatform& host, const std::string& users,
               const std::string& ini = "MaxViews = 2\r\n") {
  host.AddFile("Korvelin.usr", users);
  host.AddFile("Korvelin.ini", ini);
}

// A command line whose first word starts with -- is read as long options;
// every other keeps its meaning.
TEST(LongOptions, OnlyACommandLineThatStartsWithThemIsReadAsLongOptions) {
  const struct {
    const char* tail;
    int code;
    const char* message;  // the error line's text; empty: no error line
  } cases[] = {
      {"--bogus", ExitCode::ParameterError, "Unknown option: --bogus"},
      {"--forget", ExitCode::ParameterError, "No UserName on command-line"},
      {"--reset a b", ExitCode::ParameterError, "Too many parameters"},
      {"--list a", ExitCode::ParameterError, "Cannot combine UserName with --list"},
      {"--json", ExitCode::ParameterError, "--json goes with --list"},
      {"--check --list", ExitCode::ParameterError,
       "Give one of --check, --list, --forget, --reset"},
      {"--list --list", ExitCode::ParameterError, "Give one of --check, --list, --forget, --reset"},
      {"--list --json", 0, ""},
      {"--json --list", 0, ""},
      {"--forget \"--a\"", ExitCode::NoRecord, "--A has no record in Korvelin.usr"},
      // Not long options: read as ever.
      {"a --list", ExitCode::ParameterError, "Unknown option: -list"},
      {"a", ExitCode::ShowNews, ""},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    WithUsers(host, Record("B", 1));
    EXPECT_EQ(RunWith(host, c.tail), c.code) << c.tail;
    if (*c.message != '\0') {
      EXPECT_NE(host.Output.find(ErrorLine(c.message)), std::string::npos)
          << c.tail << ": " << host.Output;
    } else {
      EXPECT_EQ(host.Output.find("Error"), std::string::npos) << c.tail << ": " << host.Output;
    }
    if (c.code != ExitCode::ShowNews) {
      EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("B", 1)) << c.tail;
    }
  }
}

// Each name as stored, in UTF-8, with no character that could break or
// forge a line of the listing or steer a terminal; the same in JSON.
TEST(LongOptions, TheListingForScriptsEscapesWhatCouldBreakALine) {
  const struct {
    std::string stored;  // the record's name bytes
    const char* tabbed;  // its field in --list
    const char* json;    // its string in --list --json
  } cases[] = {
      {"JSMITH", "JSMITH", "JSMITH"},
      {"A B", "A B", "A B"},
      {"\x82T\x90", "\xC3\xA9T\xC3\x89", "\xC3\xA9T\xC3\x89"},  // code page 437 éTÉ
      {"ZO\xC3\x8B", "ZO\xC3\x8B", "ZO\xC3\x8B"},               // stored as UTF-8: ZOË
      {"A\tB", "A\\tB", "A\\u0009B"},
      {"A\nB\rC", "A\\nB\\rC", "A\\u000aB\\u000dC"},
      {"ESC\x1B[2J", "ESC\\x1b[2J", "ESC\\u001b[2J"},
      {"DEL\x7F", "DEL\\x7f", "DEL\\u007f"},
      {"BACK\\SLASH", "BACK\\\\SLASH", "BACK\\\\SLASH"},
      {"\"Q\"", "\"Q\"", "\\\"Q\\\""},
      {"RTL\xE2\x80\xAEX", "RTL\\u{202e}X", "RTL\\u202eX"},  // a right-to-left override
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      FakePlatform host;
      WithUsers(host, Record(c.stored, 2) + Record("B", 65535));
      EXPECT_EQ(RunWith(host, json ? "--list --json" : "--list"), 0) << c.tabbed;
      std::string expected =
          json ? "[\n  {\"name\": \"" + std::string(c.json) +
                     "\", \"views\": 2},\n  {\"name\": \"B\", \"views\": 65535}\n]\n"
               : std::string(c.tabbed) + "\t2\nB\t65535\n";
      EXPECT_EQ(host.Output, expected) << c.tabbed;
    }
  }
  FakePlatform empty;
  WithUsers(empty, "");
  EXPECT_EQ(RunWith(empty, "--list --json"), 0);
  EXPECT_EQ(empty.Output, "[]\n");
}

// --forget moves the last record into each gap and shortens the file;
// --reset sets the views to 0; both for every record of the user (a file
// shared with an older release may hold one twice), and both say so.
TEST(LongOptions, ForgetAndResetChangeOneUserOnly) {
  const std::string a = Record("A", 1), b = Record("B", 2), c = Record("C", 1), d = Record("D", 2);
  const struct {
    const char* tail;
    std::string before, after;
    int code;
    const char* said;
  } cases[] = {
      {"--forget b", a + b + c, a + c, 0, "B: record removed"},
      {"--forget c", a + b + c, a + b, 0, "C: record removed"},
      {"--forget a", a, "", 0, "A: record removed"},
      {"--forget b", a + b + c + b + d, a + d + c, 0, "B: record removed (2 records)"},
      {"--reset b", a + b + c, a + Record("B", 0) + c, 0, "B: views set to 0"},
      {"--reset b", b + c + b, Record("B", 0) + c + Record("B", 0), 0,
       "B: views set to 0 (2 records)"},
      {"--forget x", a + b, a + b, ExitCode::NoRecord, "X has no record in Korvelin.usr"},
      {"--reset x", "", "", ExitCode::NoRecord, "X has no record in Korvelin.usr"},
      {"--forget b", a + b + "xy", a + b + "xy", IoError::ReadPastEnd, nullptr},
  };
  for (const auto& k : cases) {
    FakePlatform host;
    WithUsers(host, k.before);
    EXPECT_EQ(RunWith(host, k.tail), k.code) << k.tail;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), k.after) << k.tail;
    if (k.said != nullptr) {
      std::string line = k.code == 0 ? InfoLine(k.said) : ErrorLine(k.said);
      EXPECT_NE(host.Output.find(line), std::string::npos) << k.tail << ": " << host.Output;
    }
  }
  FakePlatform missing;
  missing.AddFile("Korvelin.ini", "MaxViews = 2\r\n");
  EXPECT_EQ(RunWith(missing, "--forget a"), ExitCode::NoRecord);
  EXPECT_EQ(missing.Files.count("Korvelin.usr"), 0u) << "made no file";
}

// A truncation that fails puts the gap's record back: no user is left
// stored twice.
TEST(LongOptions, AForgetThatCannotShortenTheFilePutsTheRecordBack) {
  const std::string before = Record("A", 1) + Record("B", 2) + Record("C", 1);
  FakePlatform host;
  WithUsers(host, before);
  host.FailError = IoError::DeviceFault;
  host.OnOperation = [&](const LogEntry& entry) {
    if (host.FailAt == 0 && entry.Is(FileOp::Truncate, "Korvelin.usr"))
      host.FailAt = host.Operations;
  };
  EXPECT_EQ(RunWith(host, "--forget a"), IoError::DeviceFault);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), before);
}

// The check writes nothing, and ends with the code the login would end with.
TEST(LongOptions, TheCheckChangesNothingAndEndsAsTheLoginWould) {
  const struct {
    const char* what;
    const char* tail;
    std::string ini;
    std::string users;
    bool news;  // a news file newer than the user file
    int code;
    const char* says;
  } cases[] = {
      {"a user below MaxViews", "--check b", "MaxViews = 2\r\n", Record("B", 1), false, 1,
       "B: 1 view."},
      {"a user at MaxViews", "--check b", "MaxViews = 2\r\n", Record("B", 2), false, 0,
       "A login of B would end with 0."},
      {"a new user", "--check n", "MaxViews = 2\r\n", Record("B", 2), false, 1,
       "N: no record; a login adds one."},
      {"no user", "--check", "MaxViews = 2\r\n", Record("B", 2), false, 0, "1 of them at MaxViews"},
      {"a misspelt setting", "--check b", "MaxVeiws = 3\r\n", Record("B", 1), false, 11,
       "line 1: \"MaxVeiws = 3\": no such setting; did you mean MaxViews?"},
      {"a count out of range", "--check b", "MaxViews = 70000\r\n", Record("B", 1), false, 11,
       "out of range: 0 to 65535"},
      {"no such day", "--check b", "LastDate = 2027-02-30\r\n", Record("B", 1), false, 11,
       "no such day"},
      {"not a date", "--check b", "LastDate = 30.2.2027\r\n", Record("B", 1), false, 11,
       "not a date: write it as YYYY-MM-DD"},
      {"neither on nor off", "--check b", "AutoReset = yes\r\n", Record("B", 1), false, 11,
       "neither On nor Off"},
      {"an inverted window", "--check b", "FirstDate = 2027-01-02\r\nLastDate = 2027-01-01\r\n",
       Record("B", 1), false, 0, "the window is empty (FirstDate is after LastDate)"},
      {"a window over", "--check b", "LastDate = 2026-01-01\r\n", Record("B", 1), false, 0,
       "past the window"},
      {"a fragment", "--check b", "MaxViews = 2\r\n", Record("B", 1) + "xy", false, 100,
       "ends in a fragment of 2 bytes"},
      {"a duplicate", "--check b", "MaxViews = 2\r\n", Record("B", 1) + Record("B", 2), false, 1,
       "B has more than one record: a search counts the first, an offset hint may name a later one "
       "(/R clears them)."},
      {"AutoReset with a newer news file", "--check b", "MaxViews = 2\r\nAutoReset = On\r\n",
       Record("B", 2), true, 1, "the next login empties the user file first"},
      {"AutoReset without a news file", "--check b", "MaxViews = 2\r\nAutoReset = On\r\n",
       Record("B", 1), false, 2, "not found: logins end with 2"},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    WithUsers(host, c.users, c.ini);
    if (c.news) {
      host.AddFile("Korvelin.txt", "news");
      host.Files["Korvelin.txt"].Time = {host.Clock + 10, host.Clock + 10};
    }
    auto before = host.Files;
    EXPECT_EQ(RunWith(host, c.tail), c.code) << c.what << ": " << host.Output;
    EXPECT_NE(host.Output.find(c.says), std::string::npos) << c.what << ": " << host.Output;
    EXPECT_EQ(host.Files.size(), before.size()) << c.what << ": made a file";
    EXPECT_TRUE(host.KeptNothing) << c.what << ": the host may keep what it found";
    for (const auto& [name, file] : before) {
      EXPECT_EQ(host.Files[name].Bytes, file.Bytes) << c.what << ": " << name;
    }
    for (const LogEntry& entry : host.Log) {
      bool changes =
          entry.Op == FileOp::Write || entry.Op == FileOp::Truncate || entry.Op == FileOp::Create;
      EXPECT_FALSE(changes) << c.what << ": " << entry;
    }
  }
}

}  // namespace
}  // namespace korvelin
