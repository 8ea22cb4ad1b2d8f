#pragma once
// The UserDataFile: 18-byte records of name length, 15 name bytes and a
// little-endian 16-bit view count, in order of first appearance.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/shorttext.h"

namespace korvelin {

constexpr std::size_t kRecordSize = 18;
using RecordBytes = std::array<unsigned char, kRecordSize>;

struct UserRecord {
  NameText Name;
  std::uint16_t Views = 0;
};

// Whole records per read: one system call for thousands of users, and a
// buffer that stays the same size however large the file grows.
constexpr std::size_t kRecordsPerBlock = 14564;  // about 256 KiB
constexpr std::size_t kBlockBytes = kRecordsPerBlock * kRecordSize;
// The block the run's own thread reads into; a scan and a listing's reader
// never read at once.
extern unsigned char recordBlock[kBlockBytes];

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

// The first record in [begin, end) (whole records) that holds the name, or
// nullptr.
const unsigned char* FindName(const unsigned char* begin, const unsigned char* end,
                              const NameMatcher& name);

}  // namespace korvelin
