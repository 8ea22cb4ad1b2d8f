#include "platform/outputbuffer.h"

#include <utility>

namespace korvelin {

OutputBuffer::OutputBuffer(Terminal terminal, WriteFunction write)
    : terminal_(terminal), write_(std::move(write)) {}

int OutputBuffer::Write(std::string_view bytes, OutputKind kind) {
  if (terminal_ == Terminal::None) {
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
