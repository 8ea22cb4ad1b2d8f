#pragma once
// What an I/O operation came to: its error number and the file it concerns.

#include <string_view>

#include "platform/platform.h"
#include "util/shorttext.h"

namespace korvelin {

// A failure always travels with the file it happened to, so that a report,
// however much later it is made, names that file and no other.
class IoStatus {
 public:
  IoStatus() = default;  // success
  IoStatus(int error, std::string_view file) : error_(error), file_(file) {}

  bool Ok() const { return error_ == IoError::None; }
  int Error() const { return error_; }
  const PathText& File() const { return file_; }

 private:
  int error_ = IoError::None;
  PathText file_;
};

}  // namespace korvelin
