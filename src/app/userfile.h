#pragma once
// The UserDataFile: 18-byte records of name length, 15 name bytes and a
// little-endian 16-bit view count, in order of first appearance.
//
// Runs share it through the locks of userfilelocks.h. A counting run scans
// without the write lock, holding the guard shared so that nobody empties
// the file under it, then takes the write lock only to check what its scan
// found and to write: the write lock is held for a time that does not grow
// with the file.

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "app/guards.h"
#include "app/runstate.h"

namespace korvelin {

constexpr std::size_t kRecordSize = 18;
using RecordBytes = std::array<unsigned char, kRecordSize>;
// A news file saved while a run changes the user file may get the very time
// of that change: the run then empties the file again, a few times at most.
constexpr int kMostResets = 3;

// Whole records per read: one system call for thousands of users, and a
// buffer that stays the same size however large the file grows.
constexpr std::size_t kRecordsPerBlock = 14564;  // about 256 KiB
constexpr std::size_t kBlockBytes = kRecordsPerBlock * kRecordSize;
// The block the run's own thread reads into; a scan and a listing's reader
// never read at once.
extern unsigned char recordBlock[kBlockBytes];

RecordBytes EncodeRecord(const UserRecord& record);
UserRecord DecodeRecord(const unsigned char* bytes);
// Writes a record over the one at an offset, with the write lock held; one
// cut short is undone (original put back) before the run ends with 101.
void OverwriteRecord(FileId file, std::uint64_t at, const RecordBytes& bytes,
                     const RecordBytes& original);
// A record holds a name when its stored length and characters are the
// name's. Compares the 16-byte length-and-name field of a record with one name in two
// word comparisons; the bytes after the name are masked out, since they are
// not significant.
class NameMatcher {
 public:
  explicit NameMatcher(const NameText& name);
  bool Matches(const unsigned char* record) const {
    std::uint64_t words[2];
    std::memcpy(words, record, sizeof words);
    return (((words[0] ^ pattern_[0]) & mask_[0]) | ((words[1] ^ pattern_[1]) & mask_[1])) == 0;
  }
  // The first eight bytes alone, zero where they agree: a cheap filter that
  // rarely lets a record pass.
  std::uint64_t FirstWordDifference(const unsigned char* record) const {
    std::uint64_t word;
    std::memcpy(&word, record, sizeof word);
    return (word ^ pattern_[0]) & mask_[0];
  }

 private:
  std::uint64_t pattern_[2] = {};
  std::uint64_t mask_[2] = {};
};

// The first record in [begin, end) (whole records) that holds the name, or
// nullptr.
const unsigned char* FindName(const unsigned char* begin, const unsigned char* end,
                              const NameMatcher& name);

// What a scan of the records from some offset on came to: the first record
// that holds the name, or the end of the whole records it read.
struct ScanResult {
  bool Found = false;
  std::uint64_t Offset = 0;  // of the record found, or just past the last whole record read
  RecordBytes Record{};      // the record found
  bool Fragment = false;     // the records ended in less than a record
  bool AtBound = false;      // the scan stopped at the end it was given, not at the file's
  bool HasLast = false;      // not found, and at least one record read:
  RecordBytes Last{};        // the last one
};

// Scans the records in [from, to); on a network file system, on to where a
// read finds no more, as `to` (its size) may be a cache's.
// Large stretches are read in parallel where the host has processors to
// spare. Read failures are fail-stop; a fragment is only reported.
ScanResult ScanRecords(FileId file, const NameMatcher& name, std::uint64_t from, std::uint64_t to);
// Reads at a position as ReadAt does. On a network file system, a read that
// ends short of the size the server gives is read on: a FUSE client cuts
// reads at the size it last heard of, which a reply to another process that
// came late may have set back, and asking for the size sets it right. Where
// the server's size still says more, the read fails rather than take the
// file as ending early.
int ReadRecordsAt(FileId file, std::uint64_t at, unsigned char* buffer, std::size_t want,
                  std::size_t& got);

// Walks the records of an open file in file order, reading in large blocks.
// The end test and every read are fail-stop; reaching a trailing fragment
// shorter than a record ends the run with 100, as a short read does.
class RecordReader {
 public:
  // With lockEachBlock, each block is read under a shared lock of its own, so
  // that a reader whose output is stalled never keeps logins waiting.
  RecordReader(FileId file, std::string_view fileName, bool lockEachBlock = false);
  // The next record's 18 bytes, or nullptr at the end of the file.
  const unsigned char* Next();
  // True when the next Next reads from the file, which may end the run.
  bool BlockDone() const { return (index_ + 1) * kRecordSize > blockBytes_; }
  // The records of the block that Next just read from that it has not
  // handed out yet; they count as handed out now.
  std::size_t TakeRestOfBlock() {
    std::size_t rest = blockBytes_ / kRecordSize - index_;
    index_ += rest;
    return rest;
  }

 private:
  bool ReadBlock();

  FileId file_;
  std::string_view fileName_;
  bool lockEachBlock_;
  std::uint64_t blockOffset_ = 0;
  std::size_t blockBytes_ = 0;
  std::size_t index_ = 0;
};

// A run's change of the user file: the file, open read/write, that the run
// holds locks on; the signals, held from its first change until the file is
// closed; and the news file it checks, none without AutoReset.
struct UserFileChange {
  explicit UserFileChange(const OpenFile* news);
  OpenFile File;
  const OpenFile* News;
  bool Emptier = false;  // holds the guard and the write lock exclusively
  // The news moment as this run last looked at it: none yet.
  std::int64_t NewsSeenAt = std::numeric_limits<std::int64_t>::max();
  std::optional<SignalHold> Hold;
};

// Empties the file under the locks of an emptying run, holding signals.
void EmptyLocked(UserFileChange& change);
// Closes the file, with signals held, and lets them go.
void FinishChange(UserFileChange& change);
// With the write lock held (and the guard shared, when guardShared): when
// the news file is newer, or was saved since this run last looked, takes the
// file for emptying unless this run already has, and empties it. True when
// it did. Asked right before a run changes the file, and again after each
// of its writes, which the run then redoes in the emptied file: so a save
// while a run writes is never lost, and no run leaves the user file as old
// as the news it has seen.
bool EmptyIfNewsIsNewer(UserFileChange& change, bool guardShared);

// Creates the file named by UserFileName, or empties it (/R); exit 12 when
// it cannot be created.
void CreateUserFile();
// Creates the missing file named by UserFileName, unless another run has
// made it in the meantime: then that file is used as it is. Exit 12 when it
// cannot be created.
void CreateMissingUserFile();
// Counts one view of UserName, appending the user when new; with the news
// file of AutoReset, empties the file first when the news is newer,
// deciding that under the write lock right before the count.
void CountView(const OpenFile* news);

}  // namespace korvelin
