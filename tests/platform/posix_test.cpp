#include "platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posixhost.h"
#include "support/heldlock.h"
#include "support/tempdir.h"

namespace korvelin {
namespace {

using testing::TempDir;

// Sets a file's modification time to an instant.
void SetTime(const std::string& path, std::time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct PosixFixture : ::testing::Test {
  TempDir dir;
  TempDir cache;  // the hosts' cache, not the user's running the tests
  std::unique_ptr<Platform> host;
  std::string savedCache;
  bool hadCache = false;
  void SetUp() override {
    if (const char* was = std::getenv("XDG_CACHE_HOME")) {
      hadCache = true;
      savedCache = was;
    }
    ::chmod(cache.Path().c_str(), 0700);
    ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    host = NewHost();
  }
  void TearDown() override {
    host.reset();
    if (hadCache) {
      ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }
  static std::unique_ptr<Platform> NewHost() {
    const char* argv[] = {"korvelin"};
    return MakeHostPlatform(1, argv);
  }
  std::string P(const std::string& name) { return (dir / name).string(); }
  // Sets a directory's time, seconds from now.
  void DateDirectory(const std::string& name, std::time_t fromNow) {
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + fromNow, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, P(name).c_str(), times, 0), 0);
  }
  // Plants a file without the directory's time moving, as no real change
  // does: only a memo of what the directory held could then miss it.
  void PlantUnseen(const std::string& directory, const std::string& name) {
    struct stat before {};
    ASSERT_EQ(::stat(P(directory).c_str(), &before), 0);
    dir.Write(directory + "/" + name, "");
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, P(directory).c_str(), times, 0), 0);
  }
};

// What all hosts promise is checked by the contract suite; these are the
// POSIX host's own choices.

// The table of I/O error numbers that the manual page gives administrators
// (EXIT STATUS), row by row: the number a login script sees for each errno.
TEST(PosixErrors, EachErrnoGetsTheNumberTheManualPageGives) {
  const struct {
    int error;
    int number;
  } rows[] = {
      {ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},       {EMFILE, 4},
      {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},        {EISDIR, 5},      {EBADF, 6},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},      {EROFS, 150},     {EIO, 162},
      {EPIPE, 162},  {ENXIO, 151},  {EINVAL, 87},      {ENOMEM, 8},      {ENOLCK, 36},
      {ENOTSUP, 50}, {ENOSYS, 50},  {ETIMEDOUT, 59},   {ECONNRESET, 59}, {EHOSTDOWN, 59},
      {ESTALE, 64},  {ENODEV, 151}, {EOVERFLOW, 162},  {EBUSY, 32},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(posix::MapErrno(row.error), row.number) << std::strerror(row.error);
  }
}

// The host keeps what it mapped: the cause of the number it gave, once, and
// none for a number it did not give.
TEST(PosixErrors, TheCauseOfTheLastFailureIsKeptWithItsNameAndText) {
  const struct {
    int error;
    const char* name;
  } rows[] = {{ENOLCK, "ENOLCK"},
              {EIO, "EIO"},
              {ESTALE, "ESTALE"},
              {EOVERFLOW, "EOVERFLOW"},
              {4095, "errno 4095"}};
  for (const auto& row : rows) {
    int number = posix::MapErrno(row.error);
    EXPECT_EQ(posix::CauseOf(number + 1).Code, 0) << row.name << ": another number";
    HostCause cause = posix::CauseOf(number);
    EXPECT_EQ(cause.Code, row.error) << row.name;
    EXPECT_EQ(cause.Name, row.name);
    EXPECT_EQ(cause.Text, std::strerror(row.error)) << row.name;
    EXPECT_EQ(posix::CauseOf(number).Code, 0) << row.name << ": taken twice";
  }
}

// A sync the server or the disk refused keeps its number, so that a run
// never ends as if its change were stored (EINVAL included: a GlusterFS
// brick that refused a write said so at the sync); only a file system that
// cannot sync at all (it stores writes as they come) is no failure.
TEST(PosixStorage, ASyncThatFailsKeepsItsNumber) {
  const struct {
    int error;
    int number;
  } rows[] = {
      {EIO, 162},   {ENOSPC, 101},   {EDQUOT, 101},
      {ESTALE, 64}, {ETIMEDOUT, 59}, {EROFS, 150},
      {EBADF, 6},   {EINVAL, 87},    {ENOSYS, IoError::None},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(posix::SyncFailure(row.error), row.number) << std::strerror(row.error);
  }
}

#if defined(__linux__)
// Which file systems hold their files on a server, by statfs f_type: a
// run there reads from the server, syncs its writes and never waits in a
// lock request; anywhere else it trusts this machine's cache and locks.
TEST(PosixStorage, NetworkFileSystemsAreToldByTheirType) {
  const struct {
    unsigned long type;
    const char* name;
    bool network;
  } rows[] = {
      {0xEF53, "ext4", false},
      {0x58465342, "xfs", false},
      {0x01021994, "tmpfs", false},
      {0x9123683E, "btrfs", false},
      {0x794C7630, "overlay", false},
      {0x65735546, "fuse", true},
      {0x6969, "nfs", true},
      {0xFF534D42, "cifs", true},
      {0xFE534D42, "smb2", true},
      {0x517B, "smb", true},
      {0x00C36400, "ceph", true},
      {0x01021997, "9p", true},
      // A 32-bit f_type with its top bit set, sign-extended into a long.
      {static_cast<unsigned long>(static_cast<long>(static_cast<std::int32_t>(0xFF534D42u))),
       "cifs", true},
      {0x12345678, "unknown", false},
  };
  for (const auto& row : rows) {
    bool network = !row.network;
    EXPECT_STREQ(posix::FileSystemNamed(row.type, network), row.name) << std::hex << row.type;
    EXPECT_EQ(network, row.network) << row.name;
  }
}

// The descriptor of this process that the host opened for a file: the only
// one naming it.
int DescriptorNaming(const std::string& path) {
  int found = -1, count = 0;
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == wanted) {
      found = std::stoi(entry.path().filename().string());
      ++count;
    }
  }
  return count == 1 ? found : -1;
}

// How many of the pages of a file's first bytes this machine has cached.
int CachedPages(int fd, std::size_t size) {
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return -1;
  long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident((size + page - 1) / page);
  int cached = ::mincore(map, size, resident.data()) == 0 ? 0 : -1;
  for (unsigned char r : resident) cached += cached >= 0 && (r & 1);
  ::munmap(map, size);
  return cached;
}

// Where the file system refuses O_DIRECT (tmpfs did before Linux 6.6), a
// file read from the store has this machine's cached pages of it dropped
// before each read instead: reads give what another writer stored, and no
// page is left cached to be read in place of the server's.
TEST_F(PosixFixture, WithoutDirectIoReadsFromTheStoreDropTheCachedPages) {
  constexpr std::size_t kSize = 16384;
  const std::string path = P("users");
  dir.Write("users", std::string(kSize, 'a'));
  FileId file = kNoFile;
  ASSERT_EQ(host->Open(path, OpenMode::ReadWrite, Links::Refuse, file), IoError::None);
  int fd = DescriptorNaming(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(host->ReadFromStore(file), IoError::None);
  // As a file system that does not take O_DIRECT leaves the descriptor.
  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT), 0);
  int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  unsigned char bytes[18] = {};
  std::size_t got = 0;
  for (std::size_t at : {std::size_t{0}, std::size_t{4099}, kSize - 18}) {
    const std::string text = "writer " + std::to_string(at);
    const std::string record = text + std::string(18 - text.size(), '.');
    ASSERT_EQ(::pwrite(writer, record.data(), 18, static_cast<off_t>(at)), 18);
    ASSERT_EQ(host->ReadAt(file, at, bytes, sizeof bytes, got), IoError::None);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), record) << "ReadAt " << at;
    ASSERT_EQ(host->Seek(file, at), IoError::None);
    ASSERT_EQ(host->Read(file, bytes, sizeof bytes, got), IoError::None);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), record) << "Read " << at;
  }
  // The pages read, once stored: a read (here one at the end, which reads
  // no page) drops them first.
  ASSERT_EQ(::fdatasync(writer), 0);
  ASSERT_EQ(host->ReadAt(file, 0, bytes, sizeof bytes, got), IoError::None);
  int before = CachedPages(writer, kSize);
  ASSERT_GT(before, 0) << "the read left its page cached";
  ASSERT_EQ(host->ReadAt(file, kSize, bytes, sizeof bytes, got), IoError::None);
  EXPECT_EQ(got, 0u);
  int after = CachedPages(writer, kSize);
  // A control: whether this file system lets go of clean pages when asked
  // (tmpfs keeps them, as they are its only copy).
  ASSERT_EQ(::pread(writer, bytes, sizeof bytes, 0), 18);
  ::posix_fadvise(writer, 0, 0, POSIX_FADV_DONTNEED);
  bool dropsPages = CachedPages(writer, kSize) == 0;
  ::close(writer);
  EXPECT_EQ(host->Close(file), IoError::None);
  if (!dropsPages) GTEST_SKIP() << "reads checked; this file system keeps its cached pages";
  EXPECT_EQ(after, 0) << before << " pages cached before the read";
}
#endif

// A directory is listed once for a name, and again once its entries have
// changed: the same host finds a file that came after it looked.
TEST_F(PosixFixture, ADirectoryListedOnceIsListedAgainWhenItChanged) {
  dir.Write("Sub/other", "x");
  EXPECT_FALSE(host->FileExists(P("Sub/Korvelin.ini")));
  EXPECT_FALSE(host->FileExists(P("Sub/korvelin.INI"))) << "the same answer, listed once";
  dir.Write("Sub/KORVELIN.INI", "");
  // Where the file system's clock did not move between the two, it is moved.
  const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, P("Sub").c_str(), later, 0), 0);
  EXPECT_TRUE(host->FileExists(P("Sub/Korvelin.ini")));
}

// A directory that held no match for a name is not listed again by later
// runs while it stays as it was (the memo in the cache); once it changes,
// it is. One that changed in the last two seconds may change again within
// the same tick of a coarse clock, so what it held is not kept; nor is
// anything kept by a host told to keep nothing.
TEST_F(PosixFixture, ADirectoryThatHeldNoMatchIsNotListedAgainUntilItChanges) {
  const struct {
    const char* what;
    std::time_t dated;  // the directory's time, seconds from now
    bool keepNothing;
    bool remembered;
  } cases[] = {
      {"a settled directory", -60, false, true},
      {"a directory that just changed", 0, false, false},
      {"a host told to keep nothing", -60, true, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    std::string sub = "Sub" + std::to_string(round++);
    dir.Write(sub + "/other", "x");
    DateDirectory(sub, c.dated);
    std::unique_ptr<Platform> first = NewHost();
    if (c.keepNothing) first->KeepNothing();
    EXPECT_FALSE(first->FileExists(P(sub + "/Korvelin.ini"))) << c.what;
    first.reset();
    PlantUnseen(sub, "KORVELIN.INI");
    EXPECT_EQ(NewHost()->FileExists(P(sub + "/Korvelin.ini")), !c.remembered) << c.what;
    DateDirectory(sub, c.dated + 1);
    EXPECT_TRUE(NewHost()->FileExists(P(sub + "/Korvelin.ini"))) << c.what << ", changed";
  }
}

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

TEST_F(PosixFixture, FileTimesKeepTheirNanosecondsWhateverTheYear) {
  dir.Write("news", "n");
  dir.Write("old", "o");
  SetTime(P("news"), 1'709'646'359, 123'456'789);
  SetTime(P("old"), 170'000'000, 0);  // 1975, before any DOS date
  FileId file = kNoFile;
  ASSERT_EQ(host->Open(P("news"), OpenMode::ReadOnly, Links::Follow, file), 0);
  EXPECT_EQ(host->FileTime(file).Modified, 1'709'646'359'123'456'789);
  host->Close(file);
  ASSERT_EQ(host->Open(P("old"), OpenMode::ReadOnly, Links::Follow, file), 0);
  EXPECT_EQ(host->FileTime(file).Modified, 170'000'000'000'000'000);
  host->Close(file);
}

// A wait blocks until the holder lets go rather than until the time is up,
// for a reader's shared lock as for a writer's exclusive one.
TEST_F(PosixFixture, LockWaitEndsWhenTheHolderLetsGo) {
  dir.Write("usr", "");
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    bool writing = mode == OpenMode::ReadWrite;
    FileId file = kNoFile;
    ASSERT_EQ(host->Open(P("usr"), mode, Links::Refuse, file), 0);
    // another run's lock, as an older release takes it
    testing::HeldLock other(P("usr"), LockByte::Write, true);
    ASSERT_TRUE(other.Held());
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      other.Release();
    });
    auto start = std::chrono::steady_clock::now();
    LockKind kind = writing ? LockKind::Exclusive : LockKind::Shared;
    EXPECT_EQ(host->Lock(file, LockByte::Write, kind, 10'000), 0) << writing;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << writing;
    release.join();
    EXPECT_EQ(host->Close(file), 0);
  }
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
