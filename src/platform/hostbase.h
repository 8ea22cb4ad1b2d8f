#pragma once
// What the POSIX and the Windows host do alike: forward the program's output
// to its buffer, find the program's path once, end a run by sending the
// output and closing what is open, and read until a count or the end.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/outputbuffer.h"
#include "platform/platform.h"

namespace korvelin {

class HostBase : public Platform {
 public:
  std::string ProgramPath() final;
  int WriteOutput(std::string_view bytes, OutputKind kind) final {
    return output_.Write(bytes, kind);
  }
  int FlushOutput() final { return output_.Flush(); }

 protected:
  explicit HostBase(OutputBuffer output) : output_(std::move(output)) {}
  // The program's path as the host finds it; asked for only when a file is
  // not found as named, and then once.
  virtual std::string FindProgramPath() = 0;
  // For the host's destructor: what it wrote goes out before its files close.
  void FlushAndCloseAll() {
    FlushOutput();
    CloseAll();
  }

 private:
  std::string programPath_;
  bool programPathKnown_ = false;
  OutputBuffer output_;
};

// Reads until size bytes are in or the file ends. readPiece(done, want, n)
// reads at most want bytes, done bytes after where the read began, into n
// (0 at the end) and answers an I/O error number.
template <typename ReadPiece>
int ReadFully(std::size_t size, std::size_t& got, ReadPiece readPiece) {
  got = 0;
  while (got < size) {
    std::size_t n = 0;
    if (int error = readPiece(got, size - got, n)) return error;
    if (n == 0) break;
    got += n;
  }
  return IoError::None;
}

}  // namespace korvelin
