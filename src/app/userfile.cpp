#include "app/userfile.h"

#include <algorithm>

#include "app/report.h"
#include "util/shorttext.h"

namespace korvelin {
namespace {

// Whole records per read: one system call for thousands of users, and a
// buffer that stays the same size however large the file grows.
constexpr std::size_t kRecordsPerBlock = 4096;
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

bool RecordHoldsName(const unsigned char* bytes, const NameText& name) {
  return bytes[0] == name.Length() &&
         std::equal(name.View().begin(), name.View().end(), bytes + 1,
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

RecordReader::RecordReader(FileId file, std::string_view fileName)
    : file_(file), fileName_(fileName), size_(SizeFailStop(file, fileName)) {}

const unsigned char* RecordReader::Next() {
  if ((index_ + 1) * kRecordSize > blockBytes_) {
    if (blockBytes_ % kRecordSize != 0) RuntimeError(IoError::ReadPastEnd, fileName_);
    if (!ReadBlock()) return nullptr;
    if (blockBytes_ < kRecordSize) RuntimeError(IoError::ReadPastEnd, fileName_);
  }
  return block + kRecordSize * index_++;
}

bool RecordReader::ReadBlock() {
  std::uint64_t next = blockOffset_ + blockBytes_;
  if (next >= size_) return false;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, size_ - next));
  std::size_t got = ReadFailStop(file_, block, want, fileName_);
  if (got == 0) return false;  // the file ended before its size said
  blockOffset_ = next;
  blockBytes_ = got;
  index_ = 0;
  return true;
}

void CreateUserFile() {
  RunState& state = State();
  FileId file = kNoFile;
  if (Host().Create(state.UserFileName, file) != IoError::None) {
    Report(LineText("Unable to create: ").Append(state.UserFileName), ExitCode::CannotCreate);
  }
  CloseFailStop(file, state.UserFileName);
  Report(LineText(state.UserFileName).Append(", Created in current dir."), -1);
}

void CountView() {
  RunState& state = State();
  const PathText& fileName = state.UserFileName;
  state.DataFileMode = OpenMode::ReadWrite;
  FileId file = OpenFailStop(fileName, state.DataFileMode);

  RecordReader reader(file, fileName);
  std::uint64_t writeAt = 0;
  bool found = false;
  while (const unsigned char* bytes = reader.Next()) {
    if (RecordHoldsName(bytes, state.UserName)) {
      state.CurrentUser = DecodeRecord(bytes);
      writeAt = reader.Offset();
      found = true;
      break;
    }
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
  RecordBytes bytes = EncodeRecord(state.CurrentUser);
  SeekFailStop(file, writeAt, fileName);
  WriteFailStop(file, bytes.data(), bytes.size(), fileName);
  CloseFailStop(file, fileName);
  state.DataFileMode = OpenMode::ReadOnly;
}

}  // namespace korvelin
