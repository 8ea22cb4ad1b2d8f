// The offset hints kept in the user's cache: a returning user's login reads
// one record, and no hint, however wrong, changes what a run does.

#include "userfile/offsethint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::FileOp;
using testing::LogEntry;
using testing::Record;
using testing::RunWith;

const char kHints[] = "cache/offsets";

std::string Users(int count) {
  std::string file;
  for (int i = 0; i < count; ++i) file += Record("U" + std::to_string(i), 1);
  return file;
}

void WithCache(FakePlatform& host, const std::string& users) {
  host.AddFile("Korvelin.usr", users);
  host.AddFile("Korvelin.ini", "MaxViews = 9\r\n");
  host.CacheDirectory = "cache";
}

// The most bytes one read of the user file asked for since the log began.
std::size_t LargestUserFileRead(const FakePlatform& host) {
  std::size_t largest = 0;
  for (const LogEntry& entry : host.Log) {
    if (entry.Is(FileOp::ReadAt, "Korvelin.usr")) largest = std::max(largest, entry.Length);
  }
  return largest;
}

// How many bytes of the user file were read under the write lock.
std::size_t ReadUnderTheWriteLock(const FakePlatform& host) {
  std::size_t bytes = 0;
  for (const LogEntry& entry : host.Log) {
    if (entry.Is(FileOp::ReadAt, "Korvelin.usr") && entry.Exclusive) bytes += entry.Length;
  }
  return bytes;
}

unsigned ViewsAt(const std::string& file, std::size_t record) {
  return static_cast<unsigned char>(file[record * 18 + 16]);
}

TEST(OffsetHint, AReturningUsersLoginReadsOnlyTheirRecord) {
  FakePlatform host;
  WithCache(host, Users(5000));
  for (const char* user : {"u4000", "u17"}) {
    EXPECT_EQ(RunWith(host, user), 1) << user;
    EXPECT_GT(LargestUserFileRead(host), 18u) << user << ": the first login scans";
  }
  // Each user and file has an entry of its own: neither took the other's.
  for (const char* user : {"u4000", "u17", "u4000"}) {
    host.Log.clear();
    EXPECT_EQ(RunWith(host, user), 1) << user;
    EXPECT_EQ(LargestUserFileRead(host), 18u) << user << ": one record read";
  }
  EXPECT_EQ(ViewsAt(host.Bytes("Korvelin.usr"), 4000), 4u);
  EXPECT_EQ(ViewsAt(host.Bytes("Korvelin.usr"), 17), 3u);
  EXPECT_EQ(host.Bytes("Korvelin.usr").size(), 5000u * 18);
}

TEST(OffsetHint, NoCacheDirectoryMeansAScanEachTime) {
  FakePlatform host;
  WithCache(host, Users(5000));
  host.CacheDirectory.clear();
  for (int run = 0; run < 2; ++run) {
    host.Log.clear();
    EXPECT_EQ(RunWith(host, "u4000"), 1);
    EXPECT_GT(LargestUserFileRead(host), 18u);
  }
}

// After a first login of U5 left a hint, something changes; the second
// login must do exactly what it does on a host without any hint, and find
// out before the write lock: it reads no more under it than that run.
struct StaleCase {
  const char* what;
  std::function<void(FakePlatform&)> change;
};

const std::string kSix = Users(6);

void Reorder(FakePlatform& host) {  // the same file, its records in another order
  const std::string& now = host.Files["Korvelin.usr"].Bytes;
  std::string turned;
  for (std::size_t at = now.size(); at >= 18; at -= 18) turned += now.substr(at - 18, 18);
  host.Files["Korvelin.usr"].Bytes = turned;
}

const StaleCase kStale[] = {
    {"records reordered in place", Reorder},
    {"another user where the user was",
     [](FakePlatform& host) {
       host.Files["Korvelin.usr"].Bytes.replace(5 * 18, 18, Record("X", 3));
     }},
    {"file cut before the user",
     [](FakePlatform& host) { host.Files["Korvelin.usr"].Bytes.resize(4 * 18); }},
    {"file cut inside the user's record",
     [](FakePlatform& host) { host.Files["Korvelin.usr"].Bytes.resize(5 * 18 + 7); }},
    {"file emptied by /r", [](FakePlatform& host) { RunWith(host, "/r"); }},
    {"file replaced by another",
     [](FakePlatform& host) {
       std::string other = Record("U5", 7) + kSix;
       host.AddFile("Korvelin.usr", other.substr(0, 6 * 18));
     }},
    {"hint file torn",
     [](FakePlatform& host) {
       host.Files[kHints].Bytes.resize(host.Files[kHints].Bytes.size() - 5);
     }},
    {"hint file overwritten",
     [](FakePlatform& host) {
       host.Files[kHints].Bytes.assign(host.Files[kHints].Bytes.size(), '\x5a');
     }},
    {"hint file gone", [](FakePlatform& host) { host.Files.erase(kHints); }},
};

TEST(OffsetHint, AHintThatNoLongerHoldsChangesNothing) {
  for (const StaleCase& c : kStale) {
    FakePlatform hinted;
    WithCache(hinted, kSix);
    ASSERT_EQ(RunWith(hinted, "u5"), 1) << c.what;
    ASSERT_EQ(hinted.Files.count(kHints), 1u) << c.what;
    c.change(hinted);
    FakePlatform plain;
    WithCache(plain, hinted.Bytes("Korvelin.usr"));
    plain.CacheDirectory.clear();
    hinted.Output.clear();
    hinted.Log.clear();
    EXPECT_EQ(RunWith(hinted, "u5"), RunWith(plain, "u5")) << c.what;
    EXPECT_EQ(hinted.Bytes("Korvelin.usr"), plain.Bytes("Korvelin.usr")) << c.what;
    EXPECT_EQ(hinted.Output, plain.Output) << c.what;
    EXPECT_LE(ReadUnderTheWriteLock(hinted), ReadUnderTheWriteLock(plain)) << c.what;
  }
}

// The hint file's entries as the program writes them, spelled out here so
// that a test can plant one: key, offset and check word, 64 bits each,
// little-endian; the check is FNV-1a of key and offset from its own basis.
std::string Word(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

std::uint64_t Fnv(std::uint64_t hash, const std::string& bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211u;
  return hash;
}

std::string Entry(std::uint64_t key, std::uint64_t offset) {
  std::string head = Word(key) + Word(offset);
  return head + Word(Fnv(14695981039346656037u ^ 0x6b6f7276656c696e, head));
}

// Where the first login of a user put its entry, and the entry's key.
struct KeptEntry {
  std::size_t at = 0;
  std::uint64_t key = 0;
};

KeptEntry EntryOf(const FakePlatform& host) {
  const std::string& hints = host.Bytes(kHints);
  for (std::size_t at = 0; at + 24 <= hints.size(); at += 24) {
    std::uint64_t key = 0;
    for (int i = 7; i >= 0; --i) key = (key << 8) | static_cast<unsigned char>(hints[at + i]);
    if (key != 0) return {at, key};
  }
  return {};
}

// Planted entries, whole and well-formed: an offset inside a record (where
// the bytes there read as the user's record), a wrong key, a stale check.
// None is followed: the run does what it does without hints, and reads
// nothing at the planted offset.
TEST(OffsetHint, APlantedEntryIsNeverFollowed) {
  // The first user's name holds the bytes of a record of AB from byte 2 on.
  const std::string users = Record(std::string("Z\x02"
                                               "AB"),
                                   1) +
                            Users(4);
  const struct {
    const char* what;
    std::uint64_t offset;  // where the planted entry points
    int keyChange;         // added to the key
    bool staleCheck;
  } cases[] = {
      {"an offset inside the first record", 2, 0, false},
      {"an offset one record on, with a wrong key", 18, 1, false},
      {"an offset one record on, with a stale check word", 18, 0, true},
  };
  for (const auto& c : cases) {
    FakePlatform hinted;
    WithCache(hinted, users);
    ASSERT_EQ(RunWith(hinted, "ab"), 1) << c.what;  // AB appended, and its entry kept
    KeptEntry kept = EntryOf(hinted);
    ASSERT_NE(kept.key, 0u) << c.what;
    std::string planted = Entry(kept.key + c.keyChange, c.offset);
    // A check word made for another offset, as an entry torn between two writes has.
    if (c.staleCheck) planted = planted.substr(0, 16) + Entry(kept.key, c.offset + 18).substr(16);
    hinted.Files[kHints].Bytes.replace(kept.at, 24, planted);
    // The file as it was, with AB's record where the planted entry points
    // for the cases that point at a record start.
    std::string file = users.substr(0, 18) + Record("AB", 1) + users.substr(18);
    hinted.Files["Korvelin.usr"].Bytes = file;
    FakePlatform plain;
    WithCache(plain, file);
    plain.CacheDirectory.clear();
    hinted.Log.clear();
    EXPECT_EQ(RunWith(hinted, "ab"), RunWith(plain, "ab")) << c.what;
    EXPECT_EQ(hinted.Bytes("Korvelin.usr"), plain.Bytes("Korvelin.usr")) << c.what;
    // Before the write lock, that is: under it the run reads the record it
    // found, as every run does.
    for (const LogEntry& entry : hinted.Log) {
      bool atPlanted = entry.Is(FileOp::ReadAt, "Korvelin.usr") && entry.Offset == c.offset;
      EXPECT_FALSE(atPlanted && !entry.Exclusive)
          << c.what << ": read at the planted offset: " << entry;
    }
  }
}

// An entry of the user's own key, whole and on a record boundary, that points
// far past any file (and past where the host can read at all): the run does
// what it does without hints.
TEST(OffsetHint, AnEntryPastAnyFileIsNoHint) {
  for (std::uint64_t offset : {std::uint64_t{18} << 26, std::uint64_t{18} << 59}) {
    FakePlatform hinted;
    WithCache(hinted, kSix);
    ASSERT_EQ(RunWith(hinted, "u5"), 1) << offset;
    KeptEntry kept = EntryOf(hinted);
    ASSERT_NE(kept.key, 0u) << offset;
    hinted.Files[kHints].Bytes.replace(kept.at, 24, Entry(kept.key, offset));
    FakePlatform plain;
    WithCache(plain, hinted.Bytes("Korvelin.usr"));
    plain.CacheDirectory.clear();
    hinted.Output.clear();
    EXPECT_EQ(RunWith(hinted, "u5"), RunWith(plain, "u5")) << offset;
    EXPECT_EQ(hinted.Bytes("Korvelin.usr"), plain.Bytes("Korvelin.usr")) << offset;
    EXPECT_EQ(hinted.Output, plain.Output) << offset;
  }
}

// A whole, well-formed entry of the user's own key is a hint only where it
// points at the start of a record: one inside a record would have another
// user's bytes read as a record and written over.
TEST(OffsetHint, OnlyAnOffsetOnARecordBoundaryIsAHint) {
  FakePlatform host;
  WithCache(host, Users(5));
  ASSERT_EQ(RunWith(host, "ab"), 1);  // AB's record at 90, and its entry kept
  const KeptEntry kept = EntryOf(host);
  ASSERT_NE(kept.key, 0u);
  const struct {
    std::uint64_t offset;
    bool followed;
  } rows[] = {
      {90, true},
      {18, true},
      {0, true},
      {2, false},
      {17, false},
      {89, false},
      {91, false},
      {90 + 9, false},
      // Records lie below the lock bytes.
      {18 * 59652323, true},
      {18 * 59652324, false},  // on either side of 1 GiB
  };
  for (const auto& row : rows) {
    host.Files[kHints].Bytes.replace(kept.at, 24, Entry(kept.key, row.offset));
    BeginRunState(host);
    FileId file = kNoFile;
    ASSERT_EQ(host.Open("Korvelin.usr", OpenMode::ReadOnly, Links::Refuse, file), IoError::None);
    OffsetHint hint(file, NameText("AB"));
    EXPECT_EQ(hint.Offset(), row.followed ? std::optional<std::uint64_t>(row.offset) : std::nullopt)
        << row.offset;
    host.Close(file);
  }
}

// A hint file that is a link is not followed, to read or to write.
TEST(OffsetHint, AHintFileThatIsALinkIsLeftAlone) {
  FakePlatform host;
  WithCache(host, Users(5000));
  host.AddDirectory("cache");
  host.AddFile(kHints, "bytes of someone else's file");
  host.Files[kHints].Link = true;
  for (int run = 0; run < 2; ++run) {
    host.Log.clear();
    EXPECT_EQ(RunWith(host, "u4000"), 1);
    EXPECT_GT(LargestUserFileRead(host), 18u) << "no hint read through the link";
  }
  EXPECT_EQ(host.Bytes(kHints), "bytes of someone else's file");
}

// Each operation on the hint file, failed in turn, for a first login (which
// writes the hint) and a returning one (which reads it): the run ends as it
// would with nothing failing.
TEST(OffsetHint, FailuresOfTheHintFileAreNotTheRunsFailures) {
  const int errors[] = {IoError::AccessDenied, IoError::DeviceFault, IoError::ReadPastEnd,
                        IoError::ShortWrite};
  for (bool returning : {false, true}) {
    auto prepared = [&] {
      auto host = std::make_unique<FakePlatform>();
      WithCache(*host, kSix);
      if (returning) RunWith(*host, "u5");
      host->Log.clear();
      host->Operations = 0;
      return host;
    };
    auto reference = prepared();
    const std::string before = reference->Bytes("Korvelin.usr");
    const int expected = RunWith(*reference, "u5");
    const std::string after = reference->Bytes("Korvelin.usr");
    int hintOperations = 0;
    for (std::size_t n = 1; n <= reference->Log.size(); ++n) {
      if (reference->Log[n - 1].File != kHints) continue;
      ++hintOperations;
      for (int error : errors) {
        auto host = prepared();
        host->FailAt = static_cast<int>(n);
        host->FailError = error;
        std::string context = std::string(returning ? "returning" : "first") + " login, " +
                              ToString(reference->Log[n - 1]) + ", error " + std::to_string(error);
        EXPECT_EQ(RunWith(*host, "u5"), expected) << context;
        EXPECT_EQ(host->Bytes("Korvelin.usr"), after) << context;
        EXPECT_EQ(host->LeftOpen, 0) << context;
      }
    }
    EXPECT_GE(hintOperations, 3) << (returning ? "returning" : "first") << ": the hint was used";
    EXPECT_NE(before, after);
  }
}

}  // namespace
}  // namespace korvelin
