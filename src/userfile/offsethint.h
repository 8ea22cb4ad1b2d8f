#pragma once
// Where a user's record was when this machine last counted the user in a
// user file, kept in the user's own cache directory: a returning user's
// login then reads that one record instead of the whole file.
//
// Only ever a hint. A run uses it when the record there holds the user's
// name, and checks that again under the write lock, as it checks what a
// scan found. A hint that is missing, stale, torn or planted costs the scan
// it would have saved and nothing more, and no failure to read or keep one
// is a failure of the run.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "util/shorttext.h"

namespace korvelin {

class OffsetHint {
 public:
  // The hint for this user in the open user file, when there is one.
  OffsetHint(FileId userFile, const NameText& name);
  std::optional<std::uint64_t> Offset() const { return offset_; }
  // Keeps where the run wrote the user's record, unless the hint said so.
  void Keep(std::uint64_t offset);

 private:
  std::uint64_t key_ = 0;  // 0: the file cannot be told from others, no hint
  std::string path_;       // the hint file, when its directory was there
  std::optional<std::uint64_t> offset_;
};

}  // namespace korvelin
