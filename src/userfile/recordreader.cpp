#include "userfile/recordreader.h"

#include "core/failstop.h"
#include "core/report.h"
#include "userfile/userfilelocks.h"

namespace korvelin {

RecordReader::RecordReader(const OpenFile& file, bool lockEachBlock)
    : file_(file), lockEachBlock_(lockEachBlock) {
  // A file locked too long ends the run before anything is read from it.
  if (lockEachBlock_) {
    LockListingBlock(file_);
    UnlockListingBlock(file_);
  }
}

const unsigned char* RecordReader::Next() {
  if ((index_ + 1) * kRecordSize > blockBytes_) {
    if (blockBytes_ % kRecordSize != 0) RuntimeError(file_.Status(IoError::ReadPastEnd));
    if (!ReadBlock()) return nullptr;
    if (blockBytes_ < kRecordSize) RuntimeError(file_.Status(IoError::ReadPastEnd));
  }
  return recordBlock + kRecordSize * index_++;
}

bool RecordReader::ReadBlock() {
  // On to where a read finds nothing, not to a size, which a network file
  // system's client may give from a cache while the file grew elsewhere.
  std::uint64_t next = blockOffset_ + blockBytes_;
  std::size_t want = sizeof recordBlock;
  if (lockEachBlock_) LockListingBlock(file_);
  std::size_t got = ReadFailStop(file_, recordBlock, want);
  if (lockEachBlock_) UnlockListingBlock(file_);
  if (got == 0) return false;  // the end of the file
  blockOffset_ = next;
  blockBytes_ = got;
  index_ = 0;
  return true;
}

}  // namespace korvelin
