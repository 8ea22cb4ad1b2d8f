// The administrator's long options: --list for scripts, --forget and
// --reset of one user, and --check, the dry run that explains.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"
#include "userfile/userrecord.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::FakePlatform;
using testing::FileOp;
using testing::InfoLine;
using testing::LogEntry;
using testing::LongErrorLine;
using testing::LongInfoLine;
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
      bool longOptions = std::string(c.tail).rfind("--", 0) == 0;
      std::string line = longOptions ? LongErrorLine(c.message) : ErrorLine(c.message);
      EXPECT_NE(host.Output.find(line), std::string::npos) << c.tail << ": " << host.Output;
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
      // What a forget killed before it shortened the file leaves: the moved
      // record twice, the copy at the end.
      {"--forget b", a + b + c + d + d, a + d + c, 0, "D: the copy at the end removed"},
      {"--forget b", a + b + c + a, a + c, 0, "B: record removed"},
      {"--forget x", a + c + a, a + c, ExitCode::NoRecord, "X has no record in Korvelin.usr"},
      {"--reset b", a + b + c, a + Record("B", 0) + c, 0, "B: views set to 0"},
      {"--reset b", b + c + b, Record("B", 0) + c + Record("B", 0), 0,
       "B: views set to 0 (2 records)"},
      {"--forget x", a + b, a + b, ExitCode::NoRecord, "X has no record in Korvelin.usr"},
      {"--reset x", "", "", ExitCode::NoRecord, "X has no record in Korvelin.usr"},
      {"--forget b", a + b + "xy", a + b + "xy", IoError::ReadPastEnd, nullptr},
  };
  // On a network file system a scan reads on past the size it is given:
  // the last record must not be taken for a copy of itself.
  for (bool network : {false, true}) {
    for (const auto& k : cases) {
      FakePlatform host;
      host.Network = network;
      WithUsers(host, k.before);
      EXPECT_EQ(RunWith(host, k.tail), k.code) << k.tail << (network ? " on a network" : "");
      EXPECT_EQ(host.Bytes("Korvelin.usr"), k.after) << k.tail << (network ? " on a network" : "");
      if (k.said != nullptr) {
        std::string line = k.code == 0 ? LongInfoLine(k.said) : LongErrorLine(k.said);
        EXPECT_NE(host.Output.find(line), std::string::npos) << k.tail << ": " << host.Output;
      }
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

// The check is the login's own decision: each fixture is built twice, the
// check runs on one copy and the login on the other, and both end with the
// code the login must end with. The check changes nothing on its copy.
TEST(LongOptions, TheCheckEndsAsTheLoginOnTheSameFixture) {
  const std::string ini = "MaxViews = 2\r\n";
  const std::string autoReset = "MaxViews = 2\r\nAutoReset = On\r\n";
  auto users = [](std::string settings, std::string bytes) {
    return [=](FakePlatform& host) { WithUsers(host, bytes, settings); };
  };
  auto withNews = [](std::string settings, std::string bytes, std::int64_t newsAfterUsers) {
    return [=](FakePlatform& host) {
      WithUsers(host, bytes, settings);
      host.AddFile("Korvelin.txt", "news");
      std::int64_t at = host.Files["Korvelin.usr"].Time.Modified + newsAfterUsers;
      host.Files["Korvelin.txt"].Time = {at, at};
    };
  };
  const struct {
    const char* what;
    const char* user;  // as typed
    std::function<void(FakePlatform&)> fixture;
    int code;          // the login's
    const char* says;  // a line of the check's
  } rows[] = {
      {"a user below MaxViews", "b", users(ini, Record("B", 1)), 1, "B: 1 view."},
      {"a user at MaxViews", "b", users(ini, Record("B", 2)), 0, "A login of B would end with 0."},
      {"a new user", "n", users(ini, Record("B", 2)), 1, "N: no record; a login adds one."},
      {"MaxViews 0", "b", users("MaxViews = 0\r\n", Record("B", 0)), 0, "MaxViews is 0"},
      {"a misspelt setting", "b", users("MaxVeiws = 3\r\n", Record("B", 1)), 11,
       "line 1: \"MaxVeiws = 3\": no such setting; did you mean MaxViews?"},
      {"a count out of range", "b", users("MaxViews = 70000\r\n", Record("B", 1)), 11,
       "out of range: 0 to 65535"},
      {"no such day", "b", users("LastDate = 2027-02-30\r\n", Record("B", 1)), 11, "no such day"},
      {"not a date", "b", users("LastDate = 30.2.2027\r\n", Record("B", 1)), 11,
       "not a date: write it as YYYY-MM-DD"},
      {"neither on nor off", "b", users("AutoReset = yes\r\n", Record("B", 1)), 11,
       "neither On nor Off"},
      {"an inverted window", "b",
       users("FirstDate = 2027-01-02\r\nLastDate = 2027-01-01\r\n", Record("B", 1)), 0,
       "the window is empty (FirstDate is after LastDate)"},
      {"a window over", "b", users("LastDate = 2026-01-01\r\n", Record("B", 1)), 0,
       "past the window"},
      {"a fragment after the user's record", "b", users(ini, Record("B", 1) + "xy"), 1,
       "ends in a fragment of 2 bytes"},
      {"a fragment before the user's record", "n", users(ini, Record("B", 1) + "xy"), 100,
       "The login would stop with: Runtime error 100: disk read error: Korvelin.usr"},
      {"a duplicate", "b", users(ini, Record("B", 1) + Record("B", 2)), 1,
       "B has more than one record"},
      {"AutoReset with a newer news file", "b", withNews(autoReset, Record("B", 2), 10), 1,
       "the next login empties the user file first"},
      {"AutoReset with the news as old as the user file", "b",
       withNews(autoReset, Record("B", 2), 0), 0, "The news is not newer: no reset."},
      {"AutoReset with an older news file", "b", withNews(autoReset, Record("B", 2), -10), 0,
       "The news is not newer: no reset."},
      {"AutoReset outside the window", "b",
       withNews(autoReset + "LastDate = 2026-01-01\r\n", Record("B", 1), 10), 0, "past the window"},
      {"AutoReset without a news file", "b", users(autoReset, Record("B", 1)), 2,
       "not found: logins end with 2"},
      {"a name with =", "b=x", users(ini, Record("B", 1)), 1, "B: 1 view."},
      {"no user file", "b",
       [](FakePlatform& host) { host.AddFile("Korvelin.ini", "MaxViews = 2\r\n"); }, 1,
       "Korvelin.usr: not found; the first login makes it"},
      {"no user file, in a directory the user cannot write", "b",
       [](FakePlatform& host) {
         host.AddFile("Korvelin.ini", "MaxViews = 2\r\n");
         host.DirectoriesReadOnly = true;
       },
       12, "The login would stop with: Unable to create: Korvelin.usr"},
      {"a user file the user cannot write", "b",
       [&](FakePlatform& host) {
         WithUsers(host, Record("B", 1), ini);
         host.Files["Korvelin.usr"].ReadOnly = true;
       },
       5, "Runtime error 005: file access denied: Korvelin.usr"},
      {"a directory named Korvelin.usr", "b",
       [](FakePlatform& host) {
         host.AddFile("Korvelin.ini", "MaxViews = 2\r\n");
         host.AddDirectory("Korvelin.usr");
       },
       12, "Unable to create: Korvelin.usr"},
      {"a read-only file system", "b",
       [&](FakePlatform& host) {
         WithUsers(host, Record("B", 1), ini);
         host.Files["Korvelin.usr"].ReadOnlyVolume = true;
       },
       150, "Runtime error 150: disk is write-protected: Korvelin.usr"},
      {"a Korvelin.ini the user may not read", "b",
       [&](FakePlatform& host) {
         WithUsers(host, Record("B", 1), ini);
         host.Files["Korvelin.ini"].Unreadable = true;
       },
       103,
       "  A login cannot read it: file not open (its open failed: file access denied); it ends "
       "with 103 before it counts a view."},
      {"another run holding the locks", "b",
       [&](FakePlatform& host) {
         WithUsers(host, Record("B", 1), ini);
         host.LockedElsewhere = true;
       },
       33, "Runtime error 033: file is locked by another run: Korvelin.usr"},
  };
  for (const auto& row : rows) {
    FakePlatform login;
    row.fixture(login);
    EXPECT_EQ(RunWith(login, std::string(row.user) + " /q"), row.code) << row.what;

    FakePlatform check;
    row.fixture(check);
    auto before = check.Files;
    EXPECT_EQ(RunWith(check, std::string("--check ") + row.user), row.code)
        << row.what << ": " << check.Output;
    EXPECT_NE(check.Output.find(row.says), std::string::npos) << row.what << ": " << check.Output;
    EXPECT_NE(check.Output.find("would end with " + std::to_string(row.code)), std::string::npos)
        << row.what << ": " << check.Output;
    EXPECT_EQ(check.Files.size(), before.size()) << row.what << ": made a file";
    EXPECT_TRUE(check.KeptNothing) << row.what << ": the host may keep what it found";
    for (const auto& [name, file] : before) {
      EXPECT_EQ(check.Files[name].Bytes, file.Bytes) << row.what << ": " << name;
      EXPECT_EQ(check.Files[name].Time, file.Time) << row.what << ": " << name;
    }
    for (const LogEntry& entry : check.Log) {
      bool changes =
          entry.Op == FileOp::Write || entry.Op == FileOp::Truncate || entry.Op == FileOp::Create;
      EXPECT_FALSE(changes) << row.what << ": " << entry;
    }
  }
}

// Without a user name the check has no login to ask: it ends with 0 when
// nothing is wrong, or with what a login would meet first.
TEST(LongOptions, ACheckWithoutAUserSaysWhatIsWrong) {
  const struct {
    std::string ini, users;
    int code;
    const char* says;
  } cases[] = {
      {"MaxViews = 2\r\n", Record("B", 2), 0, "1 of them at MaxViews"},
      {"MaxVeiws = 2\r\n", Record("B", 2), 11, "no such setting"},
      {"MaxViews = 2\r\n", Record("B", 2) + "x", 100, "ends in a fragment of 1 bytes"},
      // It goes on past a file that would not open, to the user file.
      {"", Record("B", 2) + "x", 103, "ends in a fragment of 1 bytes"},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    WithUsers(host, c.users, c.ini.empty() ? "MaxViews = 2\r\n" : c.ini);
    host.Files["Korvelin.ini"].Unreadable = c.ini.empty();
    EXPECT_EQ(RunWith(host, "--check"), c.code) << c.says;
    EXPECT_NE(host.Output.find(c.says), std::string::npos) << host.Output;
  }
}

// --check names the mount settings that break sharing the file between
// machines, or that a storm of logins there needs.
TEST(LongOptions, TheCheckNamesTheMountSettingsThatMatter) {
  const struct {
    const char* kind;
    const char* options;
    const char* says;  // nullptr: no finding
    bool autoReset = false;
  } cases[] = {
      {"nfs", "rw,relatime,vers=3,hard,local_lock=none", nullptr},
      {"nfs", "rw,vers=3,nolock,local_lock=all", "keeps its locks on this machine (nolock"},
      {"nfs", "rw,vers=4.2,local_lock=posix", "keeps its locks on this machine (nolock"},
      {"cifs", "rw,vers=3.1.1,cache=strict,nobrl,enable_oplocks=N", "(nobrl)"},
      {"cifs", "rw,vers=3.1.1,cache=strict,enable_oplocks=Y", "enable_oplocks to 0"},
      {"cifs", "rw,vers=3.1.1,cache=strict,enable_oplocks=N", nullptr},
      // The same words on another file system mean nothing here.
      {"fuse", "rw,nolock,nobrl,enable_oplocks=Y", nullptr},
      {"fuse", "rw,relatime,user_id=0,allow_other,quick-read=on", "performance.quick-read off"},
      {"nfs", "rw,vers=3,quick-read=on", nullptr},
      // md-cache matters for the automatic reset only.
      {"fuse", "rw,user_id=0,allow_other,stat-prefetch=on", "performance.stat-prefetch off", true},
      {"fuse", "rw,user_id=0,allow_other,stat-prefetch=on", nullptr},
      {"fuse", "rw,user_id=0,allow_other", nullptr, true},
      {"nfs", "rw,vers=3,stat-prefetch=on", nullptr, true},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    host.Network = true;
    host.NetworkKind = c.kind;
    host.Options = c.options;
    WithUsers(host, Record("B", 1), c.autoReset ? "AutoReset = On\r\n" : "MaxViews = 2\r\n");
    if (c.autoReset) host.AddFile("Korvelin.txt", "news");
    EXPECT_EQ(RunWith(host, "--check"), 0) << c.options;
    EXPECT_NE(host.Output.find(std::string("On a network file system (") + c.kind + ")"),
              std::string::npos)
        << host.Output;
    bool findings = host.Output.find("Mount without it") != std::string::npos ||
                    host.Output.find("enable_oplocks to 0") != std::string::npos ||
                    host.Output.find("quick-read off") != std::string::npos ||
                    host.Output.find("stat-prefetch off") != std::string::npos;
    if (c.says == nullptr) {
      EXPECT_FALSE(findings) << c.options << "\n" << host.Output;
    } else {
      EXPECT_NE(host.Output.find(c.says), std::string::npos) << c.options << "\n" << host.Output;
    }
  }
}

// --check --as takes the account's rights before it opens anything, and
// only root may give them.
TEST(LongOptions, TheCheckAsAUserTakesThatAccountsRightsFirst) {
  const struct {
    const char* tail;
    int code;
    const char* became;
    const char* says;
  } cases[] = {
      {"--check --as bob", 1, "bob", "With the rights of the account bob."},
      {"--check --as=bob", 1, "bob", "A login of BOB would end with 1"},
      {"--check --as eve", ExitCode::ParameterError, "",
       "Cannot take the rights of eve: no such account"},
      {"--check --as", ExitCode::ParameterError, "", "--as needs a user name"},
      {"--list --as", ExitCode::ParameterError, "", "--as goes with --check"},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    WithUsers(host, Record("BOB", 1));
    EXPECT_EQ(RunWith(host, c.tail), c.code) << c.tail << ": " << host.Output;
    EXPECT_EQ(host.Became, c.became) << c.tail;
    EXPECT_NE(host.Output.find(c.says), std::string::npos) << c.tail << ": " << host.Output;
    if (*c.became == '\0') {
      EXPECT_TRUE(host.Log.empty()) << c.tail << ": opened a file";
    }
  }
}

// The listings for scripts read and make nothing: no user file is made
// where there is none, and every error goes to standard error, so that a
// script reads whole lines or valid JSON or nothing.
TEST(LongOptions, TheListingsForScriptsMakeNothingAndSayErrorsOnStandardError) {
  const struct {
    const char* tail;
    std::string users;  // none: no user file
    bool exists;
    int code;
    const char* output;
    const char* error;
  } cases[] = {
      {"--list", "", false, IoError::FileNotFound, "",
       "Korvelin Error \u2261\u2261\u2261 Korvelin.usr not found\n"},
      {"--list --json", "", false, IoError::FileNotFound, "",
       "Korvelin Error \u2261\u2261\u2261 Korvelin.usr not found\n"},
      // A file that ends in a fragment: the lines read come out, the JSON
      // document does not.
      {"--list", Record("A", 1) + "xy", true, IoError::ReadPastEnd, "A\t1\n",
       "Runtime error 100: disk read error: Korvelin.usr\n"},
      {"--list --json", Record("A", 1) + "xy", true, IoError::ReadPastEnd, "",
       "Runtime error 100: disk read error: Korvelin.usr\n"},
      {"--list --json", Record("A", 1) + "\x0F\"]}", true, IoError::ReadPastEnd, "",
       "Runtime error 100: disk read error: Korvelin.usr\n"},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    host.AddFile("Korvelin.ini", "MaxViews = 2\r\n");
    if (c.exists) host.AddFile("Korvelin.usr", c.users);
    EXPECT_EQ(RunWith(host, c.tail), c.code) << c.tail;
    EXPECT_EQ(host.Output, c.output) << c.tail;
    EXPECT_EQ(host.ErrorOutput, c.error) << c.tail;
    EXPECT_EQ(host.Files.count("Korvelin.usr"), c.exists ? 1u : 0u) << c.tail << ": made a file";
  }
}

// A read of a later block that fails: the lines of the blocks read before it
// are out, and then the error; the JSON document is not.
TEST(LongOptions, TheLinesReadComeOutBeforeALaterBlocksError) {
  const std::size_t perBlock = kBlockBytes / kRecordSize;
  std::string users;
  for (std::size_t i = 0; i < perBlock + 3; ++i) users += Record("U" + std::to_string(i), 1);
  for (bool json : {false, true}) {
    FakePlatform host;
    WithUsers(host, users);
    host.FailError = IoError::DeviceFault;
    host.FailCause = {5, "EIO", "Input/output error"};
    int reads = 0;
    host.OnOperation = [&](const LogEntry& entry) {
      if (entry.Is(FileOp::Read, "Korvelin.usr") && ++reads == 2) host.FailAt = host.Operations;
    };
    EXPECT_EQ(RunWith(host, json ? "--list --json" : "--list"), IoError::DeviceFault);
    EXPECT_EQ(host.ErrorOutput, "Runtime error 162: input/output error (EIO): Korvelin.usr\n");
    if (json) {
      EXPECT_EQ(host.Output, "");
    } else {
      std::size_t lines =
          static_cast<std::size_t>(std::count(host.Output.begin(), host.Output.end(), '\n'));
      EXPECT_EQ(lines, perBlock) << "the first block's lines, then the error";
      EXPECT_EQ(host.Output.substr(0, 5), "U0\t1\n");
    }
  }
}

// The cause the host gave stays with the failure and is said in the error
// line; its number comes from the table, so 33 always means another run.
TEST(LongOptions, TheHostsCauseIsSaidInTheErrorLine) {
  const struct {
    FileOp op;
    int error;
    HostCause cause;
    const char* line;
  } cases[] = {
      {FileOp::Lock,
       IoError::NoLocks,
       {37, "ENOLCK", "No locks available"},
       "Runtime error 036: no locks available (ENOLCK): Korvelin.usr\r\n"},
      {FileOp::ReadAt,
       IoError::DeviceFault,
       {5, "EIO", "Input/output error"},
       "Runtime error 162: input/output error (EIO): Korvelin.usr\r\n"},
      {FileOp::Open,
       IoError::FileGone,
       {116, "ESTALE", "Stale file handle"},
       "Runtime error 064: stale file handle (ESTALE): Korvelin.usr\r\n"},
      {FileOp::Lock,
       IoError::NoLocks,
       {167, "Windows error 167", "Unable to lock a region of a file"},
       "Runtime error 036: unable to lock a region of a file (Windows error 167): "
       "Korvelin.usr\r\n"},
      // Text in the host's own character set, or that could steer a terminal.
      {FileOp::ReadAt,
       IoError::DeviceFault,
       {5, "EIO", "Erreur d'entr\xe9\x65 \x1b[2J"},
       "Runtime error 162: erreur d'entr?e ?[2J (EIO): Korvelin.usr\r\n"},
      // Without a cause of the host's, the number's own reason.
      {FileOp::Lock,
       IoError::NoLocks,
       {},
       "Runtime error 036: no locks available: Korvelin.usr\r\n"},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    WithUsers(host, Record("B", 1));
    host.FailError = c.error;
    host.FailCause = c.cause;
    host.OnOperation = [&](const LogEntry& entry) {
      if (host.FailAt == 0 && entry.Is(c.op, "Korvelin.usr")) host.FailAt = host.Operations;
    };
    EXPECT_EQ(RunWith(host, "b /q"), c.error) << c.line;
    EXPECT_EQ(host.Output, c.line);
    EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("B", 1)) << c.line;
  }
}

// A name is cut at = in every mode as the login cuts it, and the long
// options take it as --forget=USER too.
TEST(LongOptions, EveryModeTakesTheNameAsTheLoginDoes) {
  const std::string a = Record("A", 1), b = Record("B", 2);
  const struct {
    const char* tail;
    std::string after;
    int code;
  } cases[] = {
      {"b=x /q", a + Record("B", 3), 1},
      {"--reset b=x", a + Record("B", 0), 0},
      {"--reset 'b=x'", a + Record("B", 0), 0},
      {"--forget b=x", a, 0},
      {"--forget=b", a, 0},
      {"--reset=b", a + Record("B", 0), 0},
      {"--check=b", a + b, 1},
      {"--forget=b c", a + b, ExitCode::ParameterError},
      {"--forget=", a + b, ExitCode::NoRecord},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    WithUsers(host, a + b, "MaxViews = 5\r\n");
    EXPECT_EQ(RunWith(host, c.tail), c.code) << c.tail << ": " << host.Output;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), c.after) << c.tail;
  }
}

// /L makes a missing user file as it always did, and says so when the file
// it made lets no other user write it: their logins would end with 5.
TEST(LongOptions, AUserFileMadeForItsOwnerOnlyIsSaidToBeSo) {
  for (bool ownerOnly : {false, true}) {
    FakePlatform host;
    host.NewFilesOwnerOnly = ownerOnly;
    EXPECT_EQ(RunWith(host, "/L"), 0);
    std::string line =
        InfoLine("Korvelin.usr: only its owner may write it; others' logins end with 5");
    EXPECT_EQ(host.Output.find(line) != std::string::npos, ownerOnly) << host.Output;
    EXPECT_EQ(host.Files.count("Korvelin.usr"), 1u);
  }
}

}  // namespace
}  // namespace korvelin
