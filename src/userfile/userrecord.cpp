/*
 * Turns user records into their stored bytes and back, and searches raw records for a name.
 * NameMatcher lays the sought name out as a record would hold it, with a mask over the bytes that
 * count. FindName runs it over the stored bytes, so a search decodes no record.
 */
#include "userfile/userrecord.h"

#include <algorithm>
#include <cstring>

namespace korvelin {

unsigned char recordBlock[kBlockBytes];

RecordBytes EncodeRecord(const UserRecord& record) {
  RecordBytes bytes{};
  bytes[0] = static_cast<unsigned char>(record.Name.Length());
  std::copy_n(record.Name.View().data(), record.Name.Length(), bytes.begin() + 1);
  bytes[16] = static_cast<unsigned char>(record.Views & 0xFF);
  bytes[17] = static_cast<unsigned char>(record.Views >> 8);
  return bytes;
}

UserRecord DecodeRecord(const unsigned char* bytes) {
  UserRecord record;
  // A stored length above 15 is cut to 15, so a damaged length byte such as 200 cannot pull the
  // view count, at bytes 16 and 17, into the name.
  std::size_t length = std::min<std::size_t>(bytes[0], NameText::kCapacity);
  record.Name = std::string_view(reinterpret_cast<const char*>(bytes + 1), length);
  record.Views = static_cast<std::uint16_t>(bytes[16] | (bytes[17] << 8));
  return record;
}

NameMatcher::NameMatcher(const NameText& name) {
  unsigned char field[16] = {};
  unsigned char mask[16] = {};
  field[0] = static_cast<unsigned char>(name.Length());
  std::copy_n(name.View().data(), name.Length(), field + 1);
  // The mask covers the length byte too: for AB it spans three bytes, and ABC, stored with length
  // 3, differs at once.
  std::fill_n(mask, name.Length() + 1, 0xFF);
  std::memcpy(pattern_, field, sizeof field);
  std::memcpy(mask_, mask, sizeof mask);
}

const unsigned char* FindName(const unsigned char* begin, const unsigned char* end,
                              const NameMatcher& name) {
  const unsigned char* candidate = begin;
  constexpr std::size_t kStep = 4 * kRecordSize;
  while (candidate < end) {
    // Four records a step while none of them can match ...
    while (static_cast<std::size_t>(end - candidate) >= kStep &&
           name.FirstWordDifference(candidate) &&
           name.FirstWordDifference(candidate + kRecordSize) &&
           name.FirstWordDifference(candidate + 2 * kRecordSize) &&
           name.FirstWordDifference(candidate + 3 * kRecordSize)) {
      // With six records and no candidate, one step skips four; the last two are too few for a
      // step and go to the exact loop.
      candidate += kStep;
    }
    // ... then the (at most) four that might, exactly.
    const unsigned char* stop =
        candidate + std::min<std::size_t>(kStep, static_cast<std::size_t>(end - candidate));
    for (; candidate < stop; candidate += kRecordSize) {
      if (name.Matches(candidate)) return candidate;
    }
  }
  return nullptr;
}

}  // namespace korvelin
