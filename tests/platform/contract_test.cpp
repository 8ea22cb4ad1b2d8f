// What platform.h promises, checked once per host. Each case arranges its
// files through the host's Scratch and then holds the host to its word.

#include "platform/contract.h"

#include <chrono>
#include <thread>
#include <vector>

#include "support/fakeplatform.h"
#include "userfile/userfilelocks.h"

namespace korvelin::testing {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kOld = 978'350'400'000'000'000;  // 2001-01-01 12:00:00 UTC

std::string ReadAll(Platform& host, FileId file) {
  std::string bytes;
  unsigned char buffer[64];
  std::size_t got = 0;
  while (host.Read(file, buffer, sizeof buffer, got) == IoError::None && got > 0) {
    bytes.append(reinterpret_cast<const char*>(buffer), got);
  }
  return bytes;
}

int Put(Platform& host, FileId file, std::string_view bytes) {
  std::size_t put = 0;
  int error =
      host.Write(file, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), put);
  return error == IoError::None && put != bytes.size() ? IoError::ShortWrite : error;
}

FileId OpenOk(Scratch& s, const std::string& name, OpenMode mode) {
  FileId file = kNoFile;
  EXPECT_EQ(s.Host().Open(s.Path(name), mode, Links::Refuse, file), IoError::None) << name;
  return file;
}

void OnlyRegularFilesOpen(Scratch& s) {
  Platform& host = s.Host();
  s.AddDirectory("folder");
  s.AddFile("plain", "x");
  FileId file = static_cast<FileId>(77);
  EXPECT_EQ(host.Open(s.Path("folder"), OpenMode::ReadOnly, Links::Follow, file),
            IoError::AccessDenied);
  EXPECT_EQ(file, kNoFile) << "a failed open hands out no id";
  EXPECT_EQ(host.Open(s.Path("folder"), OpenMode::ReadWrite, Links::Follow, file),
            IoError::AccessDenied);
  bool created = true;
  EXPECT_EQ(host.Create(s.Path("folder"), file, created), IoError::AccessDenied);
  EXPECT_FALSE(host.FileExists(s.Path("folder"))) << "a directory is no file";
  EXPECT_TRUE(host.FileExists(s.Path("plain")));
  EXPECT_FALSE(host.FileExists(s.Path("missing")));
}

void OpenNeverCreates(Scratch& s) {
  FileId file = kNoFile;
  EXPECT_EQ(s.Host().Open(s.Path("missing"), OpenMode::ReadWrite, Links::Refuse, file),
            IoError::FileNotFound);
  EXPECT_EQ(s.Host().Open(s.Path("missing"), OpenMode::ReadOnly, Links::Follow, file),
            IoError::FileNotFound);
  EXPECT_FALSE(s.Exists("missing"));
}

void CreateKeepsAnExistingFileAsItIs(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("users", "abc");
  FileId file = kNoFile;
  bool created = true;
  ASSERT_EQ(host.Create(s.Path("users"), file, created), IoError::None);
  EXPECT_FALSE(created) << "the file was there";
  std::uint64_t size = 0;
  EXPECT_EQ(host.Size(file, size), IoError::None);
  EXPECT_EQ(size, 3u) << "emptying is the caller's, under its lock";
  EXPECT_EQ(ReadAll(host, file), "abc");
  EXPECT_EQ(host.Close(file), IoError::None);

  ASSERT_EQ(host.Create(s.Path("fresh"), file, created), IoError::None);
  EXPECT_TRUE(created);
  EXPECT_EQ(host.Size(file, size), IoError::None);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_TRUE(s.Exists("fresh"));
  EXPECT_EQ(s.Bytes("fresh"), "");
}

void NamesResolveIgnoringCase(Scratch& s) {
  Platform& host = s.Host();
  s.AddDirectory("Sub");
  s.AddFile("Sub/KORVELIN.USR", "x");
  EXPECT_TRUE(host.FileExists(s.Path("sub/korvelin.usr")));
  FileId file = OpenOk(s, "SUB/Korvelin.Usr", OpenMode::ReadOnly);
  EXPECT_EQ(ReadAll(host, file), "x");
  EXPECT_EQ(host.Close(file), IoError::None);
  bool created = true;
  ASSERT_EQ(host.Create(s.Path("sub/Korvelin.usr"), file, created), IoError::None);
  EXPECT_FALSE(created);
  EXPECT_EQ(host.Seek(file, 1), IoError::None);
  EXPECT_EQ(Put(host, file, "!"), IoError::None);
  EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_EQ(s.Bytes("Sub/KORVELIN.USR"), "x!") << "Create opened the file there, in its own case";
}

void NoLinkIsFollowedForWritesOrWhenRefused(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("target", "T");
  if (!s.AddLink("link", "target")) GTEST_SKIP() << "the host has no symbolic links";
  FileId file = kNoFile;
  EXPECT_EQ(host.Open(s.Path("link"), OpenMode::ReadWrite, Links::Follow, file),
            IoError::AccessDenied);
  EXPECT_EQ(host.Open(s.Path("link"), OpenMode::ReadOnly, Links::Refuse, file),
            IoError::AccessDenied);
  bool created = false;
  EXPECT_EQ(host.Create(s.Path("link"), file, created), IoError::AccessDenied);
  EXPECT_EQ(s.Bytes("target"), "T");
  ASSERT_EQ(host.Open(s.Path("link"), OpenMode::ReadOnly, Links::Follow, file), IoError::None)
      << "reading may follow a link";
  EXPECT_EQ(ReadAll(host, file), "T");
  EXPECT_EQ(host.Close(file), IoError::None);
}

void ReadsAtTheEndDeliverFewerBytes(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("data", "abcdef");
  FileId file = OpenOk(s, "data", OpenMode::ReadOnly);
  unsigned char buffer[8];
  std::size_t got = 0;
  EXPECT_EQ(host.Seek(file, 4), IoError::None);
  EXPECT_EQ(host.Read(file, buffer, sizeof buffer, got), IoError::None);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "ef");
  EXPECT_EQ(host.Read(file, buffer, sizeof buffer, got), IoError::None);
  EXPECT_EQ(got, 0u) << "at the end";
  std::uint64_t at = 0;
  EXPECT_EQ(host.Position(file, at), IoError::None);
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(host.Close(file), IoError::None);
}

void WritesSeeksAndTruncation(Scratch& s) {
  Platform& host = s.Host();
  FileId file = kNoFile;
  bool created = false;
  ASSERT_EQ(host.Create(s.Path("data"), file, created), IoError::None);
  EXPECT_EQ(Put(host, file, "123456"), IoError::None);
  std::uint64_t size = 0, at = 0;
  EXPECT_EQ(host.Size(file, size), IoError::None);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(host.Seek(file, 2), IoError::None);
  EXPECT_EQ(host.Truncate(file), IoError::None);
  EXPECT_EQ(host.Size(file, size), IoError::None);
  EXPECT_EQ(size, 2u) << "the file ends at the position";
  EXPECT_EQ(host.Position(file, at), IoError::None);
  EXPECT_EQ(at, 2u) << "and the position stays";
  EXPECT_EQ(Put(host, file, "x"), IoError::None);
  EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_EQ(s.Bytes("data"), "12x");
}

void ReadOnlyOpenRefusesChanges(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("data", "abc");
  FileId file = OpenOk(s, "data", OpenMode::ReadOnly);
  std::size_t put = 1;
  EXPECT_EQ(host.Write(file, reinterpret_cast<const unsigned char*>("x"), 1, put),
            IoError::AccessDenied);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(host.Truncate(file), IoError::AccessDenied);
  EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_EQ(s.Bytes("data"), "abc");
}

void FilesNotOpenAreFileNotOpen(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("a", "a");
  s.AddFile("b", "b");
  FileId closed = OpenOk(s, "a", OpenMode::ReadWrite);
  EXPECT_EQ(host.Close(closed), IoError::None);
  FileId later = OpenOk(s, "b", OpenMode::ReadWrite);  // may reuse what "a" had
  for (FileId file : {kNoFile, static_cast<FileId>(12345), closed}) {
    unsigned char byte = 'z';
    std::size_t n = 1;
    std::uint64_t value = 0;
    EXPECT_EQ(host.Read(file, &byte, 1, n), IoError::FileNotOpen);
    EXPECT_EQ(n, 0u);
    n = 1;
    EXPECT_EQ(host.Write(file, &byte, 1, n), IoError::FileNotOpen);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(host.Seek(file, 0), IoError::FileNotOpen);
    EXPECT_EQ(host.Position(file, value), IoError::FileNotOpen);
    EXPECT_EQ(host.Size(file, value), IoError::FileNotOpen);
    EXPECT_EQ(host.Truncate(file), IoError::FileNotOpen);
    EXPECT_EQ(host.ReadAt(file, 0, &byte, 1, n), IoError::FileNotOpen);
    EXPECT_EQ(host.Lock(file, LockByte::Write, LockKind::Shared, 0), IoError::FileNotOpen);
    EXPECT_EQ(host.Unlock(file, LockByte::Write), IoError::FileNotOpen);
    EXPECT_EQ(host.FileTime(file), FileTimes{});
    EXPECT_EQ(host.Close(file), IoError::FileNotOpen);
  }
  EXPECT_EQ(ReadAll(host, later), "b") << "no stale id reached the later file";
  EXPECT_EQ(s.Bytes("b"), "b");
  EXPECT_EQ(host.Close(later), IoError::None);
  EXPECT_EQ(host.Close(later), IoError::FileNotOpen) << "closed twice";

  FileId first = OpenOk(s, "a", OpenMode::ReadOnly);
  FileId second = OpenOk(s, "b", OpenMode::ReadOnly);
  host.CloseAll();
  EXPECT_EQ(host.Close(first), IoError::FileNotOpen);
  EXPECT_EQ(host.Close(second), IoError::FileNotOpen);
}

void ErrorNumbers(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("plain", "x");
  s.AddDirectory("folder");
  const struct {
    const char* name;
    bool create;
    std::vector<int> allowed;
  } cases[] = {
      {"missing", false, {IoError::FileNotFound}},
      {"nodir/missing", false, {IoError::FileNotFound, IoError::PathNotFound}},
      {"nodir/new", true, {IoError::FileNotFound, IoError::PathNotFound}},
      {"plain/under", false, {IoError::PathNotFound}},
      {"plain/under", true, {IoError::PathNotFound}},
      {"folder", false, {IoError::AccessDenied}},
      {"folder", true, {IoError::AccessDenied}},
  };
  for (const auto& c : cases) {
    FileId file = kNoFile;
    bool created = false;
    int error = c.create ? host.Create(s.Path(c.name), file, created)
                         : host.Open(s.Path(c.name), OpenMode::ReadOnly, Links::Follow, file);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), error), c.allowed.end())
        << (c.create ? "Create " : "Open ") << c.name << " gave " << error;
  }
  EXPECT_FALSE(s.Exists("nodir"));
}

void LocksExcludeOtherRuns(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("users", "u");
  auto other = [&](LockKind kind) {
    return s.LockElsewhere("users", LockByte::Write, kind)->Held();
  };
  FileId file = OpenOk(s, "users", OpenMode::ReadWrite);
  ASSERT_EQ(host.Lock(file, LockByte::Write, LockKind::Exclusive, 200), IoError::None);
  EXPECT_FALSE(other(LockKind::Shared)) << "an exclusive lock keeps readers out";
  EXPECT_FALSE(other(LockKind::Exclusive));
  ASSERT_EQ(host.Unlock(file, LockByte::Write), IoError::None);
  EXPECT_TRUE(other(LockKind::Exclusive)) << "unlocked";
  ASSERT_EQ(host.Lock(file, LockByte::Write, LockKind::Shared, 200), IoError::None);
  EXPECT_TRUE(other(LockKind::Shared)) << "readers share";
  EXPECT_FALSE(other(LockKind::Exclusive)) << "a shared lock keeps writers out";
  ASSERT_EQ(host.Close(file), IoError::None);
  EXPECT_TRUE(other(LockKind::Exclusive)) << "a lock goes with its file";
}

// Each lock byte is locked and let go on its own.
void LockBytesStandAlone(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("users", "u");
  FileId file = OpenOk(s, "users", OpenMode::ReadWrite);
  {
    auto guard = s.LockElsewhere("users", LockByte::Guard.First, LockKind::Shared);
    ASSERT_TRUE(guard->Held());
    EXPECT_EQ(host.Lock(file, LockByte::Write, LockKind::Exclusive, 0), IoError::None);
    EXPECT_EQ(host.Lock(file, LockByte::Turnstile, LockKind::Exclusive, 0), IoError::None);
    EXPECT_EQ(host.Lock(file, LockByte::Guard, LockKind::Shared, 0), IoError::None);
    EXPECT_EQ(host.Unlock(file, LockByte::Guard), IoError::None);
    EXPECT_EQ(host.Lock(file, LockByte::Guard, LockKind::Exclusive, 0), IoError::LockViolation);
    EXPECT_EQ(host.Unlock(file, LockByte::Turnstile), IoError::None);
  }
  EXPECT_FALSE(s.LockElsewhere("users", LockByte::Write, LockKind::Shared)->Held())
      << "still held after the other bytes were let go";
  EXPECT_TRUE(s.LockElsewhere("users", LockByte::Turnstile.First, LockKind::Exclusive)->Held());
  EXPECT_EQ(host.Unlock(file, LockByte::Guard), IoError::None) << "not locked: no error";
  EXPECT_EQ(host.Close(file), IoError::None);
}

// The host's own lock waits at most as long as asked, then gives up with 33,
// by the host's own clock; a host whose requests cannot wait asks once.
void LockWaitIsBounded(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("users", "u");
  auto lockWithin = [&](OpenMode mode, LockKind kind, milliseconds& waited) {
    FileId file = OpenOk(s, "users", mode);
    std::int64_t start = host.MonotonicNs();
    int error = host.Lock(file, LockByte::Write, kind, 200);
    waited = milliseconds((host.MonotonicNs() - start) / 1'000'000);
    EXPECT_EQ(host.Close(file), IoError::None);
    return error;
  };
  milliseconds waited{};
  {
    auto writer = s.LockElsewhere("users", LockByte::Write, LockKind::Exclusive);
    ASSERT_TRUE(writer->Held());
    EXPECT_EQ(lockWithin(OpenMode::ReadOnly, LockKind::Shared, waited), IoError::LockViolation);
    if (host.LockWaitsInKernel()) {
      EXPECT_GE(waited, milliseconds(200)) << "waited out its time";
      EXPECT_LT(waited, milliseconds(2000)) << "and no longer";
    } else {
      EXPECT_LT(waited, milliseconds(200)) << "asked once";
    }
  }
  {
    auto reader = s.LockElsewhere("users", LockByte::Write, LockKind::Shared);
    ASSERT_TRUE(reader->Held());
    EXPECT_EQ(lockWithin(OpenMode::ReadOnly, LockKind::Shared, waited), IoError::None);
    EXPECT_LT(waited, milliseconds(200)) << "a free lock is had at once";
    EXPECT_EQ(lockWithin(OpenMode::ReadWrite, LockKind::Exclusive, waited), IoError::LockViolation);
  }
  EXPECT_EQ(lockWithin(OpenMode::ReadWrite, LockKind::Exclusive, waited), IoError::None)
      << "free again once the other run let go";
}

// A pause moves the host's clock on by at least about its time (Windows may
// wake up to a millisecond early), and the clock never goes back.
void PausesMoveTheClock(Scratch& s) {
  Platform& host = s.Host();
  std::int64_t before = host.MonotonicNs();
  host.Pause(20);
  std::int64_t after = host.MonotonicNs();
  EXPECT_GE(after - before, 19'000'000);
  EXPECT_GE(host.MonotonicNs(), after);
}

// A lock is of its one byte and no other, whichever byte: the slots next to
// a held one, and the other lock bytes, are free.
void EachByteIsLockedOnItsOwn(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("users", "u");
  const LockOffset held = SlotByte(0, kSlotCount - 1);
  auto other = s.LockElsewhere("users", held, LockKind::Exclusive);
  ASSERT_TRUE(other->Held());
  FileId file = OpenOk(s, "users", OpenMode::ReadWrite);
  EXPECT_EQ(host.Lock(file, held, LockKind::Exclusive, 0), IoError::LockViolation);
  EXPECT_EQ(host.Lock(file, held, LockKind::Shared, 0), IoError::LockViolation);
  for (LockOffset free : {held - 1, held + 1, LockByte::Write, LockByte::Guard.First}) {
    EXPECT_EQ(host.Lock(file, free, LockKind::Exclusive, 0), IoError::None) << free;
  }
  other.reset();
  EXPECT_EQ(host.Lock(file, held, LockKind::Exclusive, 0), IoError::None) << "let go";
  EXPECT_EQ(host.Close(file), IoError::None);
}

// A range is locked and let go as a whole: a byte held elsewhere anywhere in
// it keeps an exclusive lock of it out, and once had, each of its bytes is
// held and none beside it.
void ARangeIsLockedAsAWhole(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("users", "u");
  const LockRange range = LockByte::Turnstile;
  const LockOffset last = range.First + range.Length - 1;
  FileId file = OpenOk(s, "users", OpenMode::ReadWrite);
  {
    auto passing = s.LockElsewhere("users", last, LockKind::Shared);
    ASSERT_TRUE(passing->Held());
    EXPECT_EQ(host.Lock(file, range, LockKind::Exclusive, 0), IoError::LockViolation);
    EXPECT_EQ(host.Lock(file, range, LockKind::Shared, 0), IoError::None) << "shares a byte";
    EXPECT_EQ(host.Unlock(file, range), IoError::None);
  }
  ASSERT_EQ(host.Lock(file, range, LockKind::Exclusive, 0), IoError::None);
  for (LockOffset inside : {range.First, range.First + 1, last}) {
    EXPECT_FALSE(s.LockElsewhere("users", inside, LockKind::Shared)->Held()) << inside;
  }
  for (LockOffset beside : {range.First - 1, last + 1}) {
    EXPECT_TRUE(s.LockElsewhere("users", beside, LockKind::Exclusive)->Held()) << beside;
  }
  EXPECT_EQ(host.Unlock(file, range), IoError::None);
  EXPECT_TRUE(s.LockElsewhere("users", last, LockKind::Exclusive)->Held()) << "let go whole";
  EXPECT_EQ(host.Close(file), IoError::None);
}

// A lock byte counts from the file's start, wherever the file's position
// is: a run that read or wrote before it locks locks what every other run
// locks, and lets go of it from any position.
void LocksCountFromTheStartWhereverThePositionIs(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("users", std::string(90, 'u'));
  FileId file = OpenOk(s, "users", OpenMode::ReadWrite);
  const unsigned char record[18] = {'w'};
  std::size_t put = 0;
  ASSERT_EQ(host.Seek(file, 18), IoError::None);
  ASSERT_EQ(host.Write(file, record, sizeof record, put), IoError::None);  // now at 36
  for (std::uint64_t position :
       {std::uint64_t{36}, std::uint64_t{1}, std::uint64_t{90}, std::uint64_t{LockByte::Write}}) {
    if (position != 36) {
      ASSERT_EQ(host.Seek(file, position), IoError::None);
    }
    ASSERT_EQ(host.Lock(file, LockByte::Write, LockKind::Exclusive, 0), IoError::None) << position;
    EXPECT_FALSE(s.LockElsewhere("users", LockByte::Write, LockKind::Shared)->Held())
        << "locked at position " << position;
    ASSERT_EQ(host.Seek(file, position + 7), IoError::None);
    ASSERT_EQ(host.Unlock(file, LockByte::Write), IoError::None) << position;
    EXPECT_TRUE(s.LockElsewhere("users", LockByte::Write, LockKind::Exclusive)->Held())
        << "let go at position " << position + 7;
  }
  EXPECT_EQ(host.Close(file), IoError::None);
}

// Times are instants in UTC at the host's precision; a file dated back was
// still stored now.
void FileTimesFollowWrites(Scratch& s) {
  Platform& host = s.Host();
  s.AddFile("news", "n");
  s.MakeOld("news");
  FileId file = OpenOk(s, "news", OpenMode::ReadOnly);
  FileTimes old = host.FileTime(file);
  EXPECT_EQ(old.Modified, kOld);
  EXPECT_GT(old.Changed, kOld) << "stored later than it is dated";
  EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_EQ(host.FileTime(file), FileTimes{}) << "a closed file has no time";

  file = OpenOk(s, "news", OpenMode::ReadWrite);
  EXPECT_EQ(Put(host, file, "!"), IoError::None);
  EXPECT_EQ(host.Close(file), IoError::None);
  file = OpenOk(s, "news", OpenMode::ReadOnly);
  FileTimes written = host.FileTime(file);
  EXPECT_GT(written.Modified, kOld) << "a write gives the file a new time";
  EXPECT_GE(written.Changed, written.Modified);
  EXPECT_EQ(host.Close(file), IoError::None);
}

// Reads at a position, from several threads at once.
void ReadsAtAPosition(Scratch& s) {
  Platform& host = s.Host();
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>('a' + i % 26);
  s.AddFile("data", bytes);
  FileId file = OpenOk(s, "data", OpenMode::ReadOnly);
  std::vector<std::string> parts(4);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    readers.emplace_back([&, i] {
      unsigned char buffer[1024];
      std::size_t got = 0;
      EXPECT_EQ(host.ReadAt(file, i * 1024, buffer, sizeof buffer, got), IoError::None);
      parts[i].assign(reinterpret_cast<const char*>(buffer), got);
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(parts[0] + parts[1] + parts[2] + parts[3], bytes);
  unsigned char tail[16];
  std::size_t got = 99;
  EXPECT_EQ(host.ReadAt(file, 4090, tail, sizeof tail, got), IoError::None);
  EXPECT_EQ(got, 6u) << "fewer at the end";
  EXPECT_EQ(host.ReadAt(file, 5000, tail, sizeof tail, got), IoError::None);
  EXPECT_EQ(got, 0u) << "none past the end";
  // Past the largest position a file can have: refused, never wrapped round.
  got = 99;
  EXPECT_NE(host.ReadAt(file, std::uint64_t{1} << 63, tail, sizeof tail, got), IoError::None);
  EXPECT_EQ(got, 0u);
  EXPECT_GE(host.PlanReads().Threads, 1u);
  EXPECT_EQ(host.Close(file), IoError::None);
}

void IdentityTellsFilesApart(Scratch& scratch) {
  Platform& host = scratch.Host();
  scratch.AddFile("one", "same bytes");
  scratch.AddFile("two", "same bytes");
  FileId one = kNoFile, again = kNoFile, two = kNoFile;
  ASSERT_EQ(host.Open(scratch.Path("one"), OpenMode::ReadOnly, Links::Follow, one), IoError::None);
  ASSERT_EQ(host.Open(scratch.Path("one"), OpenMode::ReadWrite, Links::Refuse, again),
            IoError::None);
  ASSERT_EQ(host.Open(scratch.Path("two"), OpenMode::ReadOnly, Links::Follow, two), IoError::None);
  EXPECT_NE(host.Identity(one), FileIdentity{});
  EXPECT_EQ(host.Identity(one), host.Identity(again)) << "one file, opened twice";
  EXPECT_NE(host.Identity(one), host.Identity(two)) << "two files, the same bytes";
  for (FileId file : {one, again, two}) EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_EQ(host.Identity(one), FileIdentity{}) << "closed";
}

// Reading from the store changes where bytes come from, never which bytes:
// reads and writes at any offset and of any size give what they gave (the
// POSIX host's direct I/O asks for alignment on local disks, and then falls
// back), and a sync of what was written succeeds.
void ReadsFromTheStoreAreTheSameBytes(Scratch& scratch) {
  Platform& host = scratch.Host();
  scratch.AddFile("data", std::string(5000, 'a') + "0123456789");
  FileId file = kNoFile;
  ASSERT_EQ(host.Open(scratch.Path("data"), OpenMode::ReadWrite, Links::Refuse, file),
            IoError::None);
  EXPECT_FALSE(host.StorageOf(file).Kind.empty());
  EXPECT_FALSE(host.StorageOf(file).Network) << "the scratch directory is a local disk";
  ASSERT_EQ(host.ReadFromStore(file), IoError::None);
  unsigned char bytes[7] = {};
  std::size_t got = 0;
  ASSERT_EQ(host.ReadAt(file, 5003, bytes, sizeof bytes, got), IoError::None);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "3456789");
  ASSERT_EQ(host.Seek(file, 5001), IoError::None);
  const unsigned char change[3] = {'x', 'y', 'z'};
  std::size_t put = 0;
  ASSERT_EQ(host.Write(file, change, sizeof change, put), IoError::None);
  EXPECT_EQ(put, sizeof change);
  EXPECT_EQ(host.Sync(file), IoError::None);
  ASSERT_EQ(host.Seek(file, 4999), IoError::None);
  ASSERT_EQ(host.Read(file, bytes, sizeof bytes, got), IoError::None);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "a0xyz45");
  EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_EQ(host.ReadFromStore(file), IoError::FileNotOpen);
  EXPECT_EQ(host.Sync(file), IoError::FileNotOpen);
}

void CacheFilesAreTheUsersOwn(Scratch& scratch) {
  Platform& host = scratch.Host();
  scratch.SetCacheHome("");
  EXPECT_EQ(host.CacheFile("hints", true), "") << "no cache, no file";
  scratch.AddDirectory("home");
  scratch.SetCacheHome("home");
  std::string name = host.CacheFile("hints", true);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.rfind(scratch.Path("home"), 0), 0u) << name;
  FileId file = kNoFile;
  bool created = false;
  ASSERT_EQ(host.Create(name, file, created), IoError::None) << name;
  EXPECT_TRUE(created);
  std::size_t put = 0;
  EXPECT_EQ(host.Write(file, reinterpret_cast<const unsigned char*>("kept"), 4, put),
            IoError::None);
  EXPECT_EQ(host.Close(file), IoError::None);
  EXPECT_EQ(scratch.Bytes("home/korvelin/hints"), "kept");
  EXPECT_EQ(host.CacheFile("hints", false), name) << "found again without making anything";
}

// The fake's files live under "scratch/"; its locks and pauses wait on its
// own clock, at once.
class FakeScratch final : public Scratch {
 public:
  FakeScratch() { host_.AddDirectory("scratch"); }
  Platform& Host() override { return host_; }
  std::string Path(const std::string& name) override { return "scratch/" + name; }
  void AddFile(const std::string& name, const std::string& bytes) override {
    host_.AddFile(Path(name), bytes);
  }
  void AddDirectory(const std::string& name) override { host_.AddDirectory(Path(name)); }
  bool AddLink(const std::string& name, const std::string& target) override {
    FakeFile link = host_.Files.at(Path(target));
    link.Link = true;
    host_.Files[Path(name)] = link;
    return true;
  }
  void MakeOld(const std::string& name) override {
    host_.Files.at(Path(name)).Time = {kOld, host_.Clock};
  }
  bool Exists(const std::string& name) override { return host_.Files.count(Path(name)) == 1; }
  void SetCacheHome(const std::string& name) override {
    host_.CacheDirectory = name.empty() ? "" : Path(name) + "/korvelin";
  }
  std::string Bytes(const std::string& name) override { return host_.Bytes(Path(name)); }
  std::unique_ptr<OtherLock> LockElsewhere(const std::string& name, LockOffset byte,
                                           LockKind kind) override {
    return std::make_unique<FakeOtherLock>(host_, Path(name), byte, kind);
  }

 private:
  class FakeOtherLock final : public OtherLock {
   public:
    FakeOtherLock(FakePlatform& host, std::string name, LockOffset byte, LockKind kind)
        : host_(host),
          name_(std::move(name)),
          byte_(byte),
          held_(host.LockElsewhere(name_, byte, kind)) {}
    ~FakeOtherLock() override {
      if (held_) host_.ReleaseElsewhere(name_, byte_);
    }
    bool Held() const override { return held_; }

   private:
    FakePlatform& host_;
    std::string name_;
    LockOffset byte_;
    bool held_;
  };

  FakePlatform host_;
};

std::unique_ptr<Scratch> MakeFakeScratch() {
  return std::make_unique<FakeScratch>();
}

}  // namespace

const std::vector<ContractCase>& ContractCases() {
  static const std::vector<ContractCase> cases = {
      {"OnlyRegularFilesOpen", OnlyRegularFilesOpen},
      {"OpenNeverCreates", OpenNeverCreates},
      {"CreateKeepsAnExistingFileAsItIs", CreateKeepsAnExistingFileAsItIs},
      {"NamesResolveIgnoringCase", NamesResolveIgnoringCase},
      {"NoLinkIsFollowedForWritesOrWhenRefused", NoLinkIsFollowedForWritesOrWhenRefused},
      {"ReadsAtTheEndDeliverFewerBytes", ReadsAtTheEndDeliverFewerBytes},
      {"WritesSeeksAndTruncation", WritesSeeksAndTruncation},
      {"ReadOnlyOpenRefusesChanges", ReadOnlyOpenRefusesChanges},
      {"FilesNotOpenAreFileNotOpen", FilesNotOpenAreFileNotOpen},
      {"ErrorNumbers", ErrorNumbers},
      {"LocksExcludeOtherRuns", LocksExcludeOtherRuns},
      {"LockBytesStandAlone", LockBytesStandAlone},
      {"LockWaitIsBounded", LockWaitIsBounded},
      {"PausesMoveTheClock", PausesMoveTheClock},
      {"EachByteIsLockedOnItsOwn", EachByteIsLockedOnItsOwn},
      {"ARangeIsLockedAsAWhole", ARangeIsLockedAsAWhole},
      {"LocksCountFromTheStartWhereverThePositionIs", LocksCountFromTheStartWhereverThePositionIs},
      {"FileTimesFollowWrites", FileTimesFollowWrites},
      {"ReadsAtAPosition", ReadsAtAPosition},
      {"IdentityTellsFilesApart", IdentityTellsFilesApart},
      {"ReadsFromTheStoreAreTheSameBytes", ReadsFromTheStoreAreTheSameBytes},
      {"CacheFilesAreTheUsersOwn", CacheFilesAreTheUsersOwn},
  };
  return cases;
}

std::string ContractCaseName(const ::testing::TestParamInfo<PlatformContract::ParamType>& info) {
  return std::get<1>(info.param).Name;
}

TEST_P(PlatformContract, Holds) {
  std::unique_ptr<Scratch> scratch = std::get<0>(GetParam())();
  std::get<1>(GetParam()).Check(*scratch);
}

INSTANTIATE_TEST_SUITE_P(Fake, PlatformContract, ContractFor(&MakeFakeScratch), ContractCaseName);

}  // namespace korvelin::testing
