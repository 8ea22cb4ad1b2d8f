/*
 * Runs the /L option on user files built from records and compares the printed table, the exit
 * code and the file afterwards. Further tests make sure that a listing leaves the configuration
 * alone and that a failing output ends the run.
 */
#include "app/tasks/listing.h"

#include <gtest/gtest.h>

#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::Record;
using testing::RunWith;

const std::string kHeader = "UserName:       Views:\r\n" + std::string(23, '\xCD') + "\r\n";

struct ListCase {
  const char* what;
  std::string file;
  std::string rows;
  int exitCode;
};

TEST(ListUsers, PrintsAHeaderAndOneRowPerRecord) {
  // The name is padded to 15 columns and the count set right in 4, so a row has 19 characters;
  // 65535 makes it 20 and isn't cut.
  const ListCase cases[] = {
      {"empty file", "", "", 0},
      {"short name and count", Record("JSMITH", 2), "JSMITH            2\r\n", 0},
      {"fifteen characters leave no blank", Record("ABCDEFGHIJKLMNO", 1), "ABCDEFGHIJKLMNO   1\r\n",
       0},
      {"four digits fill the field", Record("A", 9999), "A" + std::string(14, ' ') + "9999\r\n", 0},
      {"five digits widen the row", Record("A", 65535), "A" + std::string(14, ' ') + "65535\r\n",
       0},
      {"empty name", Record("", 3), "                  3\r\n", 0},
      {"records in file order", Record("B", 1) + Record("A", 2),
       "B                 1\r\nA                 2\r\n", 0},
      {"rows, then the fragment ends the run", Record("A", 1) + "frag",
       "A                 1\r\nRuntime error 100: disk read error: Korvelin.usr\r\n", 100},
  };
  for (const ListCase& c : cases) {
    FakePlatform host;
    host.AddFile("Korvelin.usr", c.file);
    // The /q does not silence the table, nor the runtime error in the last row.
    EXPECT_EQ(RunWith(host, "/l /q"), c.exitCode) << c.what;
    EXPECT_EQ(host.Output, kHeader + c.rows) << c.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), c.file) << c.what;
  }
}

TEST(ListUsers, NeverReadsTheConfigurationFile) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", Record("A", 1));
  // This text would be rejected if it were read, and the log must not name the file at all.
  host.AddFile("Korvelin.ini", "this line is not valid");
  EXPECT_EQ(RunWith(host, "/L"), 0);
  for (const testing::LogEntry& entry : host.Log)
    EXPECT_EQ(entry.File.find("Korvelin.ini"), std::string::npos) << entry;
}

TEST(ListUsers, FailingOutputEndsTheRunAtTheFirstLineEnd) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", Record("A", 1));
  // The exit code has to be the output's own error, not the 0 of a finished listing.
  host.OutputError = IoError::ShortWrite;
  EXPECT_EQ(RunWith(host, "/l"), IoError::ShortWrite);
}

}  // namespace
}  // namespace korvelin
