#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>

#include "support/tempdir.h"

namespace korvelin {
namespace {

using testing::TempDir;

// Sets a file's modification time to a moment in local time.
void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute,
                  int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct PosixFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Platform> host;
  void SetUp() override {
    const char* argv[] = {"korvelin"};
    host = MakeHostPlatform(1, argv);
  }
  std::string P(const std::string& name) { return (dir / name).string(); }
};

// What all hosts promise is checked by the contract suite; these are the
// POSIX host's own choices.

TEST_F(PosixFixture, AmongNamesDifferingInCaseTheExactOneWinsThenTheFirstInByteOrder) {
  dir.Write("Sub/KORVELIN.USR", "upper");
  dir.Write("Sub/korvelin.usr", "lower");
  auto read = [&](const std::string& name) {
    FileId file = kNoFile;
    EXPECT_EQ(host->Open(P(name), OpenMode::ReadOnly, Links::Follow, file), IoError::None);
    unsigned char buffer[8];
    std::size_t got = 0;
    EXPECT_EQ(host->Read(file, buffer, sizeof buffer, got), IoError::None);
    EXPECT_EQ(host->Close(file), IoError::None);
    return std::string(reinterpret_cast<char*>(buffer), got);
  };
  EXPECT_EQ(read("sub/Korvelin.usr"), "upper") << "among several matches the first in byte order";
  EXPECT_EQ(read("Sub/korvelin.usr"), "lower") << "exact match first";
  EXPECT_EQ(read("Sub/KORVELIN.USR"), "upper") << "exact match first";
}

TEST_F(PosixFixture, MissingDirectoriesAndOverlongNamesHaveTheirOwnNumbers) {
  FileId file = kNoFile;
  EXPECT_EQ(host->Open(P("nodir/missing"), OpenMode::ReadOnly, Links::Follow, file),
            IoError::FileNotFound);
  EXPECT_EQ(host->Open(P(std::string(300, 'n')), OpenMode::ReadOnly, Links::Follow, file),
            IoError::PathNotFound);
}

TEST_F(PosixFixture, FileTimesArePackedLocalTimeOrZeroOutsideTheRange) {
  dir.Write("news", "n");
  dir.Write("old", "o");
  SetLocalTime(P("news"), 2024, 3, 5, 13, 45, 59);
  SetLocalTime(P("old"), 1975, 6, 1, 12, 0, 0);
  FileId file = kNoFile;
  ASSERT_EQ(host->Open(P("news"), OpenMode::ReadOnly, Links::Follow, file), 0);
  PackedDateTime time = host->FileTime(file);
  EXPECT_EQ(time.Date, (44 << 9) | (3 << 5) | 5);
  EXPECT_EQ(time.Time, (13 << 11) | (45 << 5) | 29);
  host->Close(file);
  ASSERT_EQ(host->Open(P("old"), OpenMode::ReadOnly, Links::Follow, file), 0);
  EXPECT_EQ(host->FileTime(file), PackedDateTime{});
  host->Close(file);
}

TEST_F(PosixFixture, ProgramPathIsTheRunningExecutable) {
  std::string path = host->ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(host->Environment("KORVELIN_SURELY_UNSET_VARIABLE"), "");
}

}  // namespace
}  // namespace korvelin
