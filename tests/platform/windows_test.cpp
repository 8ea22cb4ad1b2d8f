// The Windows host's own behaviour: its command line, its error table, its
// break handling, and what its files do that no other host's do. Runs under
// Wine in the cross build, and on Windows itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/windows/widetext.h"
#include "platform/windows/windowshost.h"
#include "support/tempdir.h"
#include "userfile/userfilelocks.h"

namespace korvelin::windows {
namespace {

using testing::TempDir;

TEST(CommandTailOf, IsWhatFollowsTheProgramNameAsTheCallerWroteIt) {
  const struct {
    std::wstring_view line, tail;
  } cases[] = {
      {L"\"C:\\Program Files\\korvelin.exe\" jsmith /q", L"jsmith /q"},
      {L"korvelin.exe \t  jsmith", L"jsmith"},
      {L"\\\\server\\NETLOGON\\korvelin.exe JSMITH", L"JSMITH"},
      {L"\"korvelin.exe\"jsmith", L"jsmith"},  // the name ends at its closing quote
      {L"korvelin.exe \"john smith\" \"a\"\"b\"  ", L"\"john smith\" \"a\"\"b\"  "},
      {L"korvelin.exe", L""},
      {L"korvelin.exe   ", L""},
      {L"\"C:\\no closing quote jsmith", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandTailOf(c.line), c.tail) << std::filesystem::path(std::wstring(c.line));
  }
}

TEST(CommandTailText, ConvertsUtf16AsEveryHostConvertsItsText) {
  const struct {
    std::wstring_view line;
    std::string bytes;
    bool utf8;
  } cases[] = {
      // %USERNAME% in either case lands in the same code page 437 text.
      {L"k.exe J\u00e9r\u00f4me", "J\x82r\x93me", false},
      {L"k.exe J\u00c9R\u00d4ME", "J\x90R\x93ME", false},  // no capital O circumflex in 437
      // A name that code page 437 cannot hold stays UTF-8, never merging.
      {L"k.exe \u0141ukasz", "\xC5\x81ukasz", true},
      {L"k.exe \xD834\xDD1E", "\xF0\x9D\x84\x9E", true},  // a surrogate pair is one character
      {L"k.exe a\xD834", "a\xEF\xBF\xBD", true},          // a lone surrogate is no character
  };
  for (const auto& c : cases) {
    HostText tail = CommandTailText(c.line);
    EXPECT_EQ(tail.Bytes, c.bytes) << std::filesystem::path(std::wstring(c.line));
    EXPECT_EQ(tail.Utf8, c.utf8) << std::filesystem::path(std::wstring(c.line));
  }
  EXPECT_EQ(CommandTailText(L"k.exe " + std::wstring(200, L'x')).Bytes, std::string(127, 'x'));
  std::wstring cyrillic(70, L'\u0411');  // two UTF-8 bytes each: cut at 126
  EXPECT_EQ(CommandTailText(L"k.exe " + cyrillic).Bytes.size(), 126u);
}

TEST(WideText, ProgramTextsRoundTripThroughUtf16) {
  EXPECT_EQ(WideOfText("NEWS\x82.TXT"), L"NEWS\u00e9.TXT");  // code page 437
  EXPECT_EQ(WideOfText("\xC5\x81\xC3\xB3"
                       "d\xC5\xBA"),
            L"\u0141\u00f3d\u017a");  // UTF-8
  EXPECT_EQ(WideOfText("\xF0\x9D\x84\x9E"), L"\xD834\xDD1E");
  HostText back = TextOfWide(L"NEWS\u00e9.TXT");
  EXPECT_EQ(back.Bytes, "NEWS\x82.TXT");
  EXPECT_FALSE(back.Utf8);
}

TEST(MapWin32Error, DosCodesKeepTheirNumbersAndTheRestFollowTheTable) {
  const struct {
    DWORD code;
    int expected;
  } cases[] = {
      {ERROR_SUCCESS, IoError::None},
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 33},
      {ERROR_WRITE_PROTECT, 150},  // the critical errors 0 ... 12
      {ERROR_NOT_READY, 152},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_DISK_FULL, IoError::ShortWrite},
      {ERROR_HANDLE_DISK_FULL, IoError::ShortWrite},
      {ERROR_FILENAME_EXCED_RANGE, IoError::PathNotFound},
      {ERROR_INVALID_NAME, IoError::PathNotFound},
      {ERROR_BAD_NETPATH, IoError::PathNotFound},
      {ERROR_ALREADY_EXISTS, IoError::AccessDenied},
      // Refusals that are not another run's lock keep numbers of their own.
      {ERROR_LOCK_FAILED, IoError::NoLocks},
      {ERROR_INVALID_PARAMETER, IoError::InvalidParameter},
      {ERROR_NOT_ENOUGH_MEMORY, IoError::NotEnoughMemory},
      {ERROR_NETNAME_DELETED, IoError::FileGone},
      {ERROR_INVALID_FLAGS, IoError::DeviceFault},  // in no row
  };
  for (const auto& c : cases) EXPECT_EQ(MapWin32Error(c.code), c.expected) << c.code;
}

int ends = 0;
void CountEnd() {
  ++ends;
}

TEST(BreakGate, EndsTheRunAtOnceUnlessHeldThenAtTheRelease) {
  ends = 0;
  BreakGate gate(CountEnd);
  EXPECT_FALSE(gate.Arrive());
  EXPECT_EQ(ends, 1) << "a break outside a write ends the run";

  ends = 0;
  gate.Hold(true);
  EXPECT_TRUE(gate.Arrive()) << "the break's thread must wait";
  EXPECT_TRUE(gate.Arrive());
  EXPECT_EQ(ends, 0) << "held off during the write";
  gate.Hold(false);
  EXPECT_EQ(ends, 1) << "the release ends the run, once";

  ends = 0;
  gate.Hold(true);
  gate.Hold(false);
  EXPECT_EQ(ends, 0) << "a hold without a break ends nothing";
}

struct WindowsHostFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Platform> host = MakeHostPlatform(0, nullptr);
  // Not through std::filesystem::path, which would take the name for the
  // ANSI code page: the host gets the program's bytes as they are.
  std::string P(const std::string& name) { return dir.Path().string() + "\\" + name; }
  FileId file = kNoFile;
};

TEST_F(WindowsHostFixture, DosPathsAndTheProgramsOwnPath) {
  EXPECT_EQ(&host->Paths(), &DosPaths());
  std::string program = host->ProgramPath();
  ASSERT_GE(program.size(), 4u);
  EXPECT_EQ(program[1], ':') << program;
  EXPECT_EQ(program[2], '\\') << program;
  EXPECT_EQ(program.substr(program.size() - 4), ".exe") << program;
  EXPECT_TRUE(host->FileExists(program));
}

// A code page 437 name (from an old configuration file) and a UTF-8 one
// name the files that Windows spells with those characters.
TEST_F(WindowsHostFixture, NamesReachTheSystemAsUtf16) {
  bool created = false;
  ASSERT_EQ(host->Create(P("NEWS\x82.TXT"), file, created), 0);
  EXPECT_EQ(host->Close(file), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / L"NEWS\u00e9.TXT"));
  ASSERT_EQ(host->Create(P("\xC5\x81\xC3\xB3"
                           "d\xC5\xBA.txt"),
                         file, created),
            0);
  EXPECT_EQ(host->Close(file), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / L"\u0141\u00f3d\u017a.txt"));
  EXPECT_TRUE(host->FileExists(P("news\x82.txt"))) << "the system ignores case";
}

// Devices and pipes, which only Windows names like files.
TEST_F(WindowsHostFixture, OnlyDiskFilesOpen) {
  EXPECT_EQ(host->Open("NUL", OpenMode::ReadOnly, Links::Follow, file), 5);
  bool created = false;
  EXPECT_EQ(host->Create("NUL", file, created), 5);
  EXPECT_EQ(file, kNoFile);
  HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\korvelin-test", PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(host->Open("\\\\.\\pipe\\korvelin-test", OpenMode::ReadOnly, Links::Follow, file), 5);
  ::CloseHandle(pipe);
}

TEST_F(WindowsHostFixture, MissingDirectoriesAndUnsharedFilesHaveTheirDosNumbers) {
  dir.Write("plain", "x");
  EXPECT_EQ(host->Open(P("nodir\\missing"), OpenMode::ReadOnly, Links::Follow, file), 3)
      << "a missing directory is 3, as under DOS";
  // Another program that opened the file without sharing it.
  std::wstring plain = (dir.Path() / "plain").wstring();
  HANDLE exclusive = ::CreateFileW(plain.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(host->Open(P("plain"), OpenMode::ReadOnly, Links::Follow, file), 32);
  ::CloseHandle(exclusive);

  // The host shares the file for reading and writing, so a second open works.
  FileId second = kNoFile;
  ASSERT_EQ(host->Open(P("plain"), OpenMode::ReadWrite, Links::Refuse, file), 0);
  ASSERT_EQ(host->Open(P("plain"), OpenMode::ReadOnly, Links::Follow, second), 0);
  EXPECT_EQ(host->Close(second), 0);
  EXPECT_EQ(host->Close(file), 0);
}

// The bytes that every host locks: a Windows client and a Linux client of
// one share exclude each other only through them.
TEST_F(WindowsHostFixture, LocksExactlyTheSharedBytes) {
  dir.Write("Korvelin.usr", "");
  ASSERT_EQ(host->Open(P("Korvelin.usr"), OpenMode::ReadWrite, Links::Refuse, file), 0);
  ASSERT_EQ(host->Lock(file, LockByte::Write, LockKind::Exclusive, 0), 0);
  ASSERT_EQ(host->Lock(file, LockByte::Turnstile, LockKind::Exclusive, 0), 0);

  std::wstring path = (dir.Path() / "Korvelin.usr").wstring();
  HANDLE other =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  auto tryLock = [other](std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    bool got =
        ::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (got) ::UnlockFileEx(other, 0, 1, 0, &at);
    return got;
  };
  const auto write = static_cast<std::uint64_t>(LockByte::Write);
  const auto guard = LockByte::Guard.First;
  const LockRange turnstile = LockByte::Turnstile;
  const std::uint64_t afterTurnstile = turnstile.First + turnstile.Length;
  EXPECT_FALSE(tryLock(write));
  EXPECT_FALSE(tryLock(turnstile.First));
  EXPECT_FALSE(tryLock(afterTurnstile - 1)) << "the turnstile's range, whole";
  EXPECT_TRUE(tryLock(guard)) << "each byte on its own";
  EXPECT_TRUE(tryLock(write - 1));
  EXPECT_TRUE(tryLock(turnstile.First - 1));
  EXPECT_TRUE(tryLock(afterTurnstile));
  EXPECT_TRUE(tryLock(0)) << "records are never locked";

  EXPECT_EQ(host->Unlock(file, LockByte::Write), 0);
  EXPECT_TRUE(tryLock(write));
  EXPECT_FALSE(tryLock(turnstile.First));
  EXPECT_EQ(host->Unlock(file, LockByte::Write), 0) << "unlocking what is not locked is no error";
  EXPECT_EQ(host->Unlock(file, LockByte::Turnstile), 0);
  ::CloseHandle(other);
  EXPECT_EQ(host->Close(file), 0);
}

}  // namespace
}  // namespace korvelin::windows
