#include "app/userfile.h"

#include <algorithm>
#include <cstring>

#include "app/report.h"
#include "util/shorttext.h"

namespace korvelin {
namespace {

// Whole records per read: one system call for thousands of users, and a
// buffer that stays the same size however large the file grows.
constexpr std::size_t kRecordsPerBlock = 14564;  // about 256 KiB
unsigned char block[kRecordsPerBlock * kRecordSize];

}  // namespace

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
  std::fill_n(mask, name.Length() + 1, 0xFF);
  std::memcpy(pattern_, field, sizeof field);
  std::memcpy(mask_, mask, sizeof mask);
}

RecordReader::RecordReader(FileId file, std::string_view fileName, bool lockEachBlock)
    : file_(file), fileName_(fileName), lockEachBlock_(lockEachBlock), size_(0) {
  if (lockEachBlock_) LockFailStop(file_, LockKind::Shared, kLockWaitMs, fileName_);
  size_ = SizeFailStop(file, fileName);
  if (lockEachBlock_) UnlockFailStop(file_, fileName_);
}

const unsigned char* RecordReader::Next() {
  if ((index_ + 1) * kRecordSize > blockBytes_) {
    if (blockBytes_ % kRecordSize != 0) RuntimeError(IoError::ReadPastEnd, fileName_);
    if (!ReadBlock()) return nullptr;
    if (blockBytes_ < kRecordSize) RuntimeError(IoError::ReadPastEnd, fileName_);
  }
  return block + kRecordSize * index_++;
}

const unsigned char* RecordReader::Find(const NameMatcher& name) {
  for (;;) {
    const unsigned char* record = Next();
    if (record == nullptr) return nullptr;
    const unsigned char* end = block + blockBytes_ / kRecordSize * kRecordSize;
    const unsigned char* candidate = record;
    constexpr std::size_t kStep = 4 * kRecordSize;
    while (candidate < end) {
      // Four records a step while none of them can match ...
      while (static_cast<std::size_t>(end - candidate) >= kStep &&
             name.FirstWordDifference(candidate) &&
             name.FirstWordDifference(candidate + kRecordSize) &&
             name.FirstWordDifference(candidate + 2 * kRecordSize) &&
             name.FirstWordDifference(candidate + 3 * kRecordSize)) {
        candidate += kStep;
      }
      // ... then the (at most) four that might, exactly.
      const unsigned char* stop =
          candidate + std::min<std::size_t>(kStep, static_cast<std::size_t>(end - candidate));
      for (; candidate < stop; candidate += kRecordSize) {
        if (name.Matches(candidate)) {
          index_ = static_cast<std::size_t>(candidate - block) / kRecordSize + 1;
          return candidate;
        }
      }
    }
    index_ = blockBytes_ / kRecordSize;
  }
}

bool RecordReader::ReadBlock() {
  std::uint64_t next = blockOffset_ + blockBytes_;
  if (next >= size_) return false;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, size_ - next));
  if (lockEachBlock_) LockFailStop(file_, LockKind::Shared, kLockWaitMs, fileName_);
  std::size_t got = ReadFailStop(file_, block, want, fileName_);
  if (lockEachBlock_) UnlockFailStop(file_, fileName_);
  if (got == 0) return false;  // the file ended before its size said
  blockOffset_ = next;
  blockBytes_ = got;
  index_ = 0;
  return true;
}

OpenFile OpenUserFileForChange() {
  RunState& state = State();
  state.DataFileMode = OpenMode::ReadWrite;
  OpenFile file(state.UserFileName, state.DataFileMode, Links::Refuse);
  LockFailStop(file.Id(), LockKind::Exclusive, kLockWaitMs, state.UserFileName);
  return file;
}

void CreateUserFile() {
  RunState& state = State();
  const PathText& fileName = state.UserFileName;
  // Emptied only once locked, so that a run counting at this moment never
  // writes past the new end and leaves a hole.
  FileId created = kNoFile;
  if (Host().Create(fileName, created) != IoError::None) {
    Fail(LineText("Unable to create: ").Append(fileName), ExitCode::CannotCreate);
  }
  OpenFile file(created, fileName);
  LockFailStop(file.Id(), LockKind::Exclusive, kLockWaitMs, fileName);
  {
    SignalHold hold;
    TruncateFailStop(file.Id(), fileName);
    file.Close();
  }
  Inform(LineText(fileName).Append(", Created in current dir."));
}

namespace {

// Puts the file back as it was before a write that did not complete, so that
// no fragment is left to stop every later login with 100.
void UndoFailedWrite(FileId file, std::uint64_t writeAt, bool appended,
                     const unsigned char* original) {
  std::size_t put = 0;
  if (Host().Seek(file, writeAt) != IoError::None) return;
  if (appended) {
    Host().Truncate(file);
  } else {
    Host().Write(file, original, kRecordSize, put);
  }
}

void WriteRecord(FileId file, std::uint64_t writeAt, bool appended, const RecordBytes& original) {
  const PathText& fileName = State().UserFileName;
  RecordBytes bytes = EncodeRecord(State().CurrentUser);
  SeekFailStop(file, writeAt, fileName);
  std::size_t put = 0;
  int error = Host().Write(file, bytes.data(), bytes.size(), put);
  if (error == IoError::None && put < bytes.size()) error = IoError::ShortWrite;
  // A write cut short (disk full, quota, size limit) is undone; after any
  // other failure the file may not be trusted with more writes.
  if (error == IoError::ShortWrite) UndoFailedWrite(file, writeAt, appended, original.data());
  if (error != IoError::None) RuntimeError(error, fileName);
}

}  // namespace

void CountView() {
  RunState& state = State();
  const PathText& fileName = state.UserFileName;
  OpenFile file = OpenUserFileForChange();

  RecordReader reader(file.Id(), fileName);
  std::uint64_t writeAt = 0;
  RecordBytes original{};
  const unsigned char* bytes = reader.Find(NameMatcher(state.UserName));
  bool found = bytes != nullptr;
  if (found) {
    state.CurrentUser = DecodeRecord(bytes);
    std::copy_n(bytes, kRecordSize, original.begin());
    writeAt = reader.Offset();
  }
  if (!found) {
    state.CurrentUser = UserRecord{state.UserName, 0};
    writeAt = reader.End();
  }

  if (state.CurrentUser.Views < state.MaxViews) {
    ++state.CurrentUser.Views;
  } else {
    state.MaxReached = true;
  }
  {
    SignalHold hold;
    WriteRecord(file.Id(), writeAt, !found, original);
    file.Close();
  }
  state.DataFileMode = OpenMode::ReadOnly;
}

}  // namespace korvelin
