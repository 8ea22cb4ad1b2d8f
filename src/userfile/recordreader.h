#pragma once
// The user file record by record, for the listings and --check.

#include <cstddef>
#include <cstdint>

#include "core/resources.h"
#include "userfile/userrecord.h"

namespace korvelin {

// Walks the records of an open file in file order, reading in large blocks;
// the file must outlive the reader.
// The end test and every read are fail-stop; reaching a trailing fragment
// shorter than a record ends the run with 100, as a short read does.
class RecordReader {
 public:
  // With lockEachBlock, each block is read under a shared lock of its own, so
  // that a reader whose output is stalled never keeps logins waiting.
  explicit RecordReader(const OpenFile& file, bool lockEachBlock = false);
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

  const OpenFile& file_;
  bool lockEachBlock_;
  std::uint64_t blockOffset_ = 0;
  std::size_t blockBytes_ = 0;
  std::size_t index_ = 0;
};

}  // namespace korvelin
