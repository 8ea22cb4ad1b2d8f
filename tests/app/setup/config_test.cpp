/*
 * Feeds configuration texts to ReadConfig on a fake host and compares the settings, the exit code
 * and the output. ReadText stores a text as Korvelin.ini; ReadFrom begins the run, calls the
 * reader, turns a thrown RunEnd into a code and copies the settings out of State(). ExpectOutcome
 * then judges the rows of both big tables. The tests of a failing open or read go through a whole
 * login with RunWith instead, because they also check that the user file stays as it was.
 */
#include "app/setup/config.h"

#include <gtest/gtest.h>

#include "calendar/calendar.h"
#include "core/report.h"
#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::FakePlatform;
using testing::InfoLine;
using testing::Record;
using testing::RunWith;

// The configurable part of the run state. The initial values are the defaults a run has without a
// configuration, so {} in a table row means that the text changed nothing.
struct Settings {
  std::uint16_t maxViews = 2;
  std::int32_t firstDate = 0;
  std::int32_t lastDate = 876581;
  bool autoReset = false;
  std::string newsFile = "Korvelin.txt";
  // The defaulted comparison takes in a newly added field by itself; the output operator and the
  // list in ReadFrom have to be extended by hand.
  bool operator==(const Settings&) const = default;
};

// GoogleTest prints both values through this operator when an EXPECT_EQ on Settings fails.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
  return out << "{max=" << s.maxViews << " first=" << s.firstDate << " last=" << s.lastDate
             << " reset=" << s.autoReset << " news=" << s.newsFile << "}";
}

struct ConfigResult {
  int code = -1;  // -1: the reader returned
  Settings settings;
  std::string output;
};

// The caller keeps the host, so it can prepare failures beforehand and look through the log
// afterwards. The run state has to begin before the reader is called, since ReadConfig takes no
// arguments and leaves its results in State().
ConfigResult ReadFrom(FakePlatform& host) {
  BeginRunState(host);
  InitCalendar(host.Date);
  ConfigResult result;
  try {
    ReadConfig();
  } catch (const RunEnd& end) {
    // The exception stops here, so the settings below are collected after an error too and show
    // what was accepted before it.
    result.code = end.Code;
  }
  const RunState& s = State();
  // The values fill the fields in their declared order. FirstDate and LastDate have the same type,
  // so swapping them would still compile.
  result.settings = {s.MaxViews, s.FirstDate, s.LastDate, s.AutoReset, s.NewsFileName.Str()};
  result.output = host.Output;
  return result;
}

ConfigResult ReadText(const std::string& text) {
  FakePlatform host;
  host.AddFile("Korvelin.ini", text);
  return ReadFrom(host);
}

Settings With(std::uint16_t maxViews) {
  Settings s;
  s.maxViews = maxViews;
  return s;
}

// The reader either returned without a word or stopped at the given line.
void ExpectOutcome(const ConfigResult& result, int errorLine, const std::string& what) {
  // Lines are numbered from 1, which leaves 0 free to mean accepted.
  if (errorLine == 0) {
    EXPECT_EQ(result.code, -1) << what;
    EXPECT_EQ(result.output, "") << what;
  } else {
    EXPECT_EQ(result.code, 11) << what;
    EXPECT_EQ(result.output,
              ErrorLine("Reading Korvelin.ini  (Line " + std::to_string(errorLine) + ")"))
        << what;
  }
}

struct LineCase {
  std::string text;
  Settings settings;  // after the line, accepted or not
  int errorLine;      // 0 when accepted
};

TEST(ReadConfig, LinesAreAppliedSkippedOrRejected) {
  Settings first1998;
  // DayNumber takes day, month, year, the reverse of the order in the file. Month and day need two
  // places there, which a blank may fill: "1998- 2- 5" is accepted and "1998-2-5" is not. The year
  // 0098 is read as 1998.
  first1998.firstDate = DayNumber(31, 1, 1998);
  Settings feb5;
  feb5.firstDate = DayNumber(5, 2, 1998);
  Settings last1998;
  last1998.lastDate = DayNumber(31, 12, 1998);
  Settings autoOn;
  autoOn.autoReset = true;
  Settings news;
  news.newsFile = "news.txt";  // as written: the name a case-sensitive host tries first
  Settings marz;
  marz.newsFile = "M\xC3\xA4rz.txt";  // UTF-8 bytes are never upper-cased into other letters

  // Hexadecimal is written 0AH, $10 or 0x0b, giving 10, 16 and 11. The count ends at 65535; -1 is
  // accepted as that same value, but -2 is an error. A missing value is skipped even for an
  // unknown name, so "Colour=" passes where "Colour = red" fails. An empty line or a bare comment
  // is fine, while a line of blanks is rejected.
  const LineCase cases[] = {
      {"maxviews = 3 ; three times", With(3), 0},
      {"MAXVIEWS\t=\t7\t", With(7), 0},
      {"MaxViews = 0AH", With(10), 0},
      {"MaxViews = $10", With(16), 0},
      {"MaxViews = 0x0b", With(11), 0},
      {"MaxViews = -1", With(65535), 0},
      {"MaxViews = 65535", With(65535), 0},
      {"MaxViews = $FFFF", With(65535), 0},
      {"MaxViews = -$1", With(65535), 0},
      {"MaxViews = 0", With(0), 0},
      {"MaxViews = 65536", {}, 1},
      {"MaxViews = 70000", {}, 1},
      {"MaxViews = 10000H", {}, 1},
      {"MaxViews = -2", {}, 1},
      {"MaxViews = -65535", {}, 1},
      {"MaxViews = ten", {}, 1},
      {"Max Views = 3", {}, 1},
      {"MaxViews=", {}, 0},
      {"Colour=", {}, 0},
      {"Colour = red", {}, 1},
      {"MaxViews = ;3", {}, 0},
      {"", {}, 0},
      {"; only a comment", {}, 0},
      {"   ", {}, 1},
      {"   ; blanks and a comment", {}, 1},
      {"no equals sign", {}, 1},
      {"FirstDate = 1998-01-31", first1998, 0},
      {"FirstDate = 1998/01/31", first1998, 0},
      {"FirstDate = 1998- 2- 5", feb5, 0},
      {"FirstDate = 1998-2-5", {}, 1},
      {"FirstDate = 1998-02-30", {}, 1},
      {"FirstDate = 31.01.1998", {}, 1},
      {"LastDate = 0098-12-31", last1998, 0},
      {"AutoReset = Yes", {}, 1},
      {"autoreset=on", autoOn, 0},
      {"AutoReset = OFF", {}, 0},
      {"NewsFile = news.txt", news, 0},
      {"NewsFile = news.txt ; the news", news, 0},
      {"NewsFile = M\xC3\xA4rz.txt", marz, 0},
      {"= 5", {}, 1},
  };
  for (const LineCase& c : cases) {
    ConfigResult result = ReadText(c.text);
    ExpectOutcome(result, c.errorLine, c.text);
    // Checked for rejected lines as well: a refused value must leave the default in place and not
    // some part of itself.
    EXPECT_EQ(result.settings, c.settings) << c.text;
  }
}

struct FileCase {
  const char* what;
  std::string text;
  Settings settings;
  int errorLine;
};

TEST(ReadConfig, WholeFilesWithEveryKindOfLineEnd) {
  Settings all;
  all.maxViews = 3;
  all.autoReset = true;
  all.newsFile = "news.txt";
  const std::string lines[] = {"; settings", "MaxViews = 3", "", "AutoReset = On",
                               "NewsFile = news.txt"};
  // Puts the given end after every line, the last one included; the mixed case below covers a last
  // line without one.
  auto join = [&](const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
  };
  const FileCase cases[] = {
      {"CR LF", join("\r\n"), all, 0},
      {"CR", join("\r"), all, 0},
      {"LF", join("\n"), all, 0},
      {"mixed, last line without an end",
       "; settings\r\nMaxViews = 3\n\rAutoReset = On\rNewsFile = news.txt", all, 0},
      {"later line wins", "NewsFile = a\r\nNewsFile = b\r\n",
       [] {
         Settings s;
         s.newsFile = "b";
         return s;
       }(),
       0},
      {"last line without a line end", "MaxViews=9\r\nMaxViews=7", With(7), 0},
      {"Ctrl-Z right after a value", "MaxViews=5\x1A\r\nMaxViews=6\r\n", With(5), 0},
      {"Ctrl-Z ends the file", "MaxViews=5\r\n\x1Agarbage without equals", With(5), 0},
      {"error on line 3 after comments", "; one\r\n; two\r\nbad line\r\nMaxViews=4", {}, 3},
      {"blank lines count", "\r\n\n\r\r\nbad", {}, 5},
      {"settings before the error stay", "MaxViews=4\r\nbad\r\n", With(4), 2},
      {"long line cut at 255, rest skipped, one line",
       "MaxViews = 4" + std::string(243, ' ') + "junk\r\nMaxViews = 5\r\nbad", With(5), 3},
      {"255th character kept, 256th cut", "MaxViews =" + std::string(244, ' ') + "79\r\n", With(7),
       0},
      {"empty file", "", {}, 0},
      {"UTF-8 byte-order mark before the first line", "\xEF\xBB\xBFMaxViews = 3\r\n", With(3), 0},
      {"byte-order mark alone", "\xEF\xBB\xBF", {}, 0},
      {"a byte-order mark is only skipped at the start", "MaxViews = 3\r\n\xEF\xBB\xBFMaxViews = 4",
       With(3), 2},
      {"line numbers past 65535 do not wrap", std::string(65536, '\n') + "bad", {}, 65537},
  };
  for (const FileCase& c : cases) {
    ConfigResult result = ReadText(c.text);
    ExpectOutcome(result, c.errorLine, c.what);
    EXPECT_EQ(result.settings, c.settings) << c.what;
  }
}

// Every read of Korvelin.ini is a round trip to the server on a share: a
// read short of the reader's buffer is the end, and nothing more is asked.
TEST(ReadConfig, AFileIsReadToItsEndAndNoFurther) {
  // The buffer holds 4096 bytes and "MaxViews = 3" has 12. With 8179 line ends that makes 8191, so
  // the second read comes up short and is the last. With 4084 it makes exactly 4096: a full read
  // can't show the end, so a second one is needed.
  const struct {
    const char* what;
    std::string text;
    int reads;
  } rows[] = {
      {"a few lines", "MaxViews = 3\r\n", 1},
      {"empty", "", 1},
      {"one byte short of two buffers", std::string(8179, '\n') + "MaxViews = 3", 2},
      {"exactly one buffer", std::string(4084, '\n') + "MaxViews = 3", 2},
  };
  for (const auto& row : rows) {
    FakePlatform host;
    host.AddFile("Korvelin.ini", row.text);
    // The setting stands at the very end of the text, so its arrival proves that the last bytes
    // were read.
    EXPECT_EQ(ReadFrom(host).settings.maxViews, row.text.empty() ? Settings{}.maxViews : 3)
        << row.what;
    int reads = 0;
    for (const testing::LogEntry& entry : host.Log) {
      if (entry.Is(testing::FileOp::Read, "Korvelin.ini")) ++reads;
    }
    EXPECT_EQ(reads, row.reads) << row.what;
  }
}

TEST(ReadConfig, MissingFileKeepsTheDefaultsAndSaysSo) {
  FakePlatform host;
  ConfigResult result = ReadFrom(host);
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.settings, Settings{});
  EXPECT_EQ(result.output, InfoLine("Korvelin.ini not found, using defaults"));
}

TEST(ReadConfig, ErrorNamesThePathWhereTheFileWasFound) {
  FakePlatform host;
  host.Program = "/opt/korvelin/bin/korvelin";
  host.AddFile("/opt/korvelin/bin/Korvelin.ini", "x");
  ConfigResult result = ReadFrom(host);
  EXPECT_EQ(result.output, ErrorLine("Reading /opt/korvelin/bin/Korvelin.ini  (Line 1)"));
}

TEST(ReadConfig, FileThatCannotBeOpenedEndsTheLoginWith103AtTheCount) {
  FakePlatform host;
  // The configuration is opened before the user file is touched, so a failure there must leave the
  // count in this record at 1.
  host.AddFile("Korvelin.usr", Record("JSMITH", 1));
  host.AddFile("Korvelin.ini", "MaxViews = 5\r\n");
  host.FailAt = 1;  // the open of the configuration file
  host.FailError = IoError::AccessDenied;
  EXPECT_EQ(RunWith(host, "jsmith"), 103);
  EXPECT_EQ(host.Output,
            "Runtime error 103: file not open (its open failed: file access denied): "
            "Korvelin.ini\r\n")
      << "the report names the file that failed, not the next one";
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("JSMITH", 1)) << "the view is not counted";
}

TEST(ReadConfig, ReadFailureKeepsWhatWasReadAndEndsTheRunLater) {
  FakePlatform host;
  // JSMITH is new to this empty file, and a login that went through would add a record; the file
  // must still be empty at the end.
  host.AddFile("Korvelin.usr", "");
  host.AddFile("Korvelin.ini", "MaxViews = 5\r\n");
  host.FailAt = 2;  // the first read of the configuration file
  host.FailError = IoError::DeviceFault;
  EXPECT_EQ(RunWith(host, "jsmith"), 162);
  EXPECT_EQ(host.Output, "Runtime error 162: hardware failure: Korvelin.ini\r\n");
  EXPECT_EQ(host.Bytes("Korvelin.usr"), "");
}

TEST(ReadConfig, PendingFailureSilencesTheErrorLineButStillEndsWith11) {
  FakePlatform host;
  host.AddFile("Korvelin.ini", "bad\r\n");
  // The five bytes arrive in one short read, so open, read and close are operations 1, 2 and 3.
  // This number depends on how often the reader asks for data.
  host.FailAt = 3;  // the close, after reading the bad line
  ConfigResult result = ReadFrom(host);
  EXPECT_EQ(result.code, 11);
  EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace korvelin
