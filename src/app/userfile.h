#pragma once
// The UserDataFile: 18-byte records of name length, 15 name bytes and a
// little-endian 16-bit view count, in order of first appearance.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/guards.h"
#include "app/runstate.h"

namespace korvelin {

constexpr std::size_t kRecordSize = 18;
// A login never hangs: a run that cannot lock the file in this time gives up.
constexpr int kLockWaitMs = 10'000;
using RecordBytes = std::array<unsigned char, kRecordSize>;

RecordBytes EncodeRecord(const UserRecord& record);
UserRecord DecodeRecord(const unsigned char* bytes);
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
  // The first record from here on that holds the name, or nullptr at the end.
  const unsigned char* Find(const NameMatcher& name);
  // Byte offset of the record Next returned last.
  std::uint64_t Offset() const { return blockOffset_ + (index_ - 1) * kRecordSize; }
  // Byte offset just past everything read.
  std::uint64_t End() const { return blockOffset_ + blockBytes_; }

 private:
  bool ReadBlock();

  FileId file_;
  std::string_view fileName_;
  bool lockEachBlock_;
  std::uint64_t size_;
  std::uint64_t blockOffset_ = 0;
  std::size_t blockBytes_ = 0;
  std::size_t index_ = 0;
};

// Opens the UserDataFile read/write and takes the exclusive lock that every
// change of it is made under.
OpenFile OpenUserFileForChange();

// Creates the file named by UserFileName, or empties it; exit 12 on failure.
void CreateUserFile();
// Counts one view of UserName, appending the user when new. The whole read,
// decision and write happen under the exclusive lock.
void CountView();

}  // namespace korvelin
