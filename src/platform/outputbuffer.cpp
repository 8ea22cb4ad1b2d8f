#include "platform/outputbuffer.h"

#include <utility>

namespace korvelin {

OutputBuffer::OutputBuffer(Terminal terminal, WriteFunction write)
    : terminal_(terminal), write_(std::move(write)) {}

int OutputBuffer::Write(std::string_view bytes, OutputKind kind) {
  if (terminal_ == Terminal::None) {
    // A large piece goes out as it is, not copied first (a listing's batch).
    if (bytes.size() >= kCapacity) {
      int error = Flush();
      if (error != IoError::None) return error;
      return write_(bytes);
    }
    buffer_.append(bytes);
  } else {
    buffer_ += ForTerminal(bytes, kind, terminal_);
  }
  if (buffer_.size() >= kCapacity) return Flush();
  return IoError::None;
}

int OutputBuffer::Flush() {
  int error = buffer_.empty() ? IoError::None : write_(buffer_);
  buffer_.clear();
  return error;
}

}  // namespace korvelin
