#pragma once
// What an I/O operation came to: its error number, the file it concerns,
// and what the host said caused it.

#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "util/shorttext.h"

namespace korvelin {

// A failure always travels with the file it happened to, so that a report,
// however much later it is made, names that file and no other; and with the
// host's own cause (its errno or Windows code and text), so that the report
// says what really happened rather than what the number usually means.
class IoStatus {
 public:
  IoStatus() = default;  // success
  // Takes the host's cause of the error from the host of the run, when the
  // host's last failure on this thread was this one (report.cpp).
  IoStatus(int error, std::string_view file);
  IoStatus(int error, std::string_view file, HostCause cause)
      : error_(error), file_(file), cause_(std::move(cause)) {}

  bool Ok() const { return error_ == IoError::None; }
  int Error() const { return error_; }
  const PathText& File() const { return file_; }
  const HostCause& Cause() const { return cause_; }

 private:
  int error_ = IoError::None;
  PathText file_;
  HostCause cause_;
};

}  // namespace korvelin
