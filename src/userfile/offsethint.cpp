#include "userfile/offsethint.h"

#include <array>

#include "core/runstate.h"
#include "userfile/userfilelocks.h"
#include "userfile/userrecord.h"

namespace korvelin {
namespace {

// The file holds a table of entries, each in the place its key picks: a
// user's entry is one read, and a run for many users (a login hook run by
// root for everyone) can never make the file grow past the table.
constexpr std::string_view kHintFile = "offsets";
constexpr std::uint64_t kHintEntries = 256;
constexpr std::size_t kEntrySize = 24;  // key, offset and check, 64 bits each
using Entry = std::array<unsigned char, kEntrySize>;

constexpr std::uint64_t kFnvBasis = 14695981039346656037u;
constexpr std::uint64_t kFnvPrime = 1099511628211u;

std::uint64_t Fnv(std::uint64_t hash, const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

void PutWord(unsigned char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetWord(const unsigned char* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// The user file and the user's name field as the records hold it: the same
// user in another file, or another user here, has another key.
std::uint64_t KeyOf(const FileIdentity& file, const NameText& name) {
  unsigned char bytes[16];
  PutWord(bytes, file.Volume);
  PutWord(bytes + 8, file.Number);
  RecordBytes record = EncodeRecord(UserRecord{name, 0});
  std::uint64_t key = Fnv(Fnv(kFnvBasis, bytes, sizeof bytes), record.data(), 16);
  return key == 0 ? 1 : key;
}

// Tells a whole entry from a torn or foreign one.
std::uint64_t CheckOf(const unsigned char* entry) {
  return Fnv(kFnvBasis ^ 0x6b6f7276656c696e, entry, 16);
}

std::uint64_t EntryOffset(std::uint64_t key) {
  return key % kHintEntries * kEntrySize;
}

}  // namespace

OffsetHint::OffsetHint(FileId userFile, const NameText& name) {
  FileIdentity identity = Host().Identity(userFile);
  if (identity == FileIdentity{}) return;
  key_ = KeyOf(identity, name);
  path_ = Host().CacheFile(kHintFile, false);
  FileId file = kNoFile;
  if (path_.empty() ||
      Host().Open(path_, OpenMode::ReadOnly, Links::Refuse, file) != IoError::None) {
    return;
  }
  Entry entry{};
  std::size_t got = 0;
  int error = Host().ReadAt(file, EntryOffset(key_), entry.data(), entry.size(), got);
  Host().Close(file);
  bool whole = error == IoError::None && got == entry.size();
  // Only the start of a record: an offset inside one would read another
  // user's bytes as a record, and the run would write over them. Records lie
  // below the lock bytes, so an offset at or past them is none (it is read
  // before the file's size is known).
  std::uint64_t offset = GetWord(entry.data() + 8);
  if (whole && GetWord(entry.data()) == key_ &&
      GetWord(entry.data() + 16) == CheckOf(entry.data()) && offset % kRecordSize == 0 &&
      offset < LockByte::Write) {
    offset_ = offset;
  }
}

void OffsetHint::Keep(std::uint64_t offset) {
  if (key_ == 0 || offset_ == offset) return;
  // Made only when missing: making a directory or a file locks the directory
  // it is in, even where it exists already, and in a storm of logins as one
  // user (a hook run by root for everyone) every run would queue there.
  FileId file = kNoFile;
  int error = path_.empty() ? IoError::PathNotFound
                            : Host().Open(path_, OpenMode::ReadWrite, Links::Refuse, file);
  if (error == IoError::FileNotFound || error == IoError::PathNotFound) {
    path_ = Host().CacheFile(kHintFile, true);
    bool created = false;
    error = path_.empty() ? IoError::PathNotFound : Host().Create(path_, file, created);
  }
  if (error != IoError::None) return;
  Entry entry{};
  PutWord(entry.data(), key_);
  PutWord(entry.data() + 8, offset);
  PutWord(entry.data() + 16, CheckOf(entry.data()));
  std::size_t put = 0;
  if (Host().Seek(file, EntryOffset(key_)) == IoError::None) {
    Host().Write(file, entry.data(), entry.size(), put);
  }
  Host().Close(file);
}

}  // namespace korvelin
