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

TEST_F(PosixFixture, NamesResolveExactlyFirstThenIgnoringAsciiCase) {
  dir.Write("Sub/KORVELIN.USR", "upper");
  dir.Write("Sub/korvelin.usr", "lower");
  dir.Write("Sub/NEWS.TXT", "news");
  EXPECT_TRUE(host->FileExists(P("sub/Korvelin.Usr")));
  EXPECT_TRUE(host->FileExists(P("SUB/news.txt")));
  EXPECT_FALSE(host->FileExists(P("Sub")));  // a directory does not exist as a file
  EXPECT_FALSE(host->FileExists(P("Sub/none")));

  FileId file = kNoFile;
  unsigned char buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(host->Open(P("sub/Korvelin.usr"), OpenMode::ReadOnly, Links::Follow, file), 0);
  ASSERT_EQ(host->Read(file, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "upper")
      << "among several matches the first in byte order";
  EXPECT_EQ(host->Close(file), 0);
  ASSERT_EQ(host->Open(P("Sub/korvelin.usr"), OpenMode::ReadOnly, Links::Follow, file), 0);
  ASSERT_EQ(host->Read(file, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "lower") << "exact match first";
  EXPECT_EQ(host->Close(file), 0);
  EXPECT_EQ(host->Close(file), IoError::FileNotOpen);

  ASSERT_EQ(host->Create(P("SUB/news.TXT"), file), 0);  // opens NEWS.TXT itself, as it is
  ASSERT_EQ(host->Seek(file, 4), 0);
  ASSERT_EQ(host->Write(file, reinterpret_cast<const unsigned char*>("!"), 1, got), 0);
  EXPECT_EQ(host->Close(file), 0);
  EXPECT_EQ(dir.Read("Sub/NEWS.TXT"), "news!");
  EXPECT_FALSE(std::filesystem::exists(dir / "Sub/news.TXT"));
  ASSERT_EQ(host->Create(P("Sub/fresh"), file), 0);
  EXPECT_EQ(host->Close(file), 0);
  EXPECT_EQ(dir.Read("Sub/fresh"), "");
}

TEST_F(PosixFixture, HostErrorsBecomeTheProgramsNumbers) {
  dir.Write("plain", "x");
  std::filesystem::create_directory(dir / "folder");
  FileId file = kNoFile;
  EXPECT_EQ(host->Open(P("missing"), OpenMode::ReadOnly, Links::Follow, file),
            IoError::FileNotFound);
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(host->Open(P("nodir/missing"), OpenMode::ReadOnly, Links::Follow, file),
            IoError::FileNotFound);
  EXPECT_EQ(host->Open(P("plain/under"), OpenMode::ReadOnly, Links::Follow, file),
            IoError::PathNotFound);
  EXPECT_EQ(host->Open(P(std::string(300, 'n')), OpenMode::ReadOnly, Links::Follow, file),
            IoError::PathNotFound);
  EXPECT_EQ(host->Open(P("folder"), OpenMode::ReadWrite, Links::Follow, file),
            IoError::AccessDenied);
  EXPECT_EQ(host->Create(P("folder"), file), IoError::AccessDenied);
  unsigned char byte = 0;
  std::size_t n = 0;
  EXPECT_EQ(host->Read(static_cast<FileId>(99), &byte, 1, n), IoError::FileNotOpen);
  EXPECT_EQ(host->Write(static_cast<FileId>(99), &byte, 1, n), IoError::FileNotOpen);
}

TEST_F(PosixFixture, ReadWriteSeekSizeTruncate) {
  FileId file = kNoFile;
  ASSERT_EQ(host->Create(P("data"), file), 0);
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
  std::size_t put = 0;
  ASSERT_EQ(host->Write(file, bytes, sizeof bytes, put), 0);
  EXPECT_EQ(put, 6u);
  std::uint64_t size = 0, at = 0;
  EXPECT_EQ(host->Size(file, size), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(host->Seek(file, 2), 0);
  EXPECT_EQ(host->Position(file, at), 0);
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(host->Truncate(file), 0);
  unsigned char back[8];
  std::size_t got = 0;
  EXPECT_EQ(host->Seek(file, 0), 0);
  EXPECT_EQ(host->Read(file, back, sizeof back, got), 0);
  EXPECT_EQ(got, 2u) << "a read at the end delivers less and succeeds";
  EXPECT_EQ(host->Close(file), 0);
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
  EXPECT_EQ(host->FileTime(file), PackedDateTime{}) << "a closed file has no time";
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
