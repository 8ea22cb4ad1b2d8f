#pragma once
// Standard output as every host handles it: translated for a terminal,
// collected in one buffer, and handed to the host in large pieces.

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace korvelin {

class OutputBuffer {
 public:
  // Stores every byte or answers an I/O error number.
  using WriteFunction = std::function<int(std::string_view bytes)>;
  static constexpr std::size_t kCapacity = 64 * 1024;

  // Terminal::None when standard output is no terminal (a file or a pipe).
  OutputBuffer(Terminal terminal, WriteFunction write);

  // Buffers the bytes as the terminal is to get them, and sends the buffer
  // on once it holds kCapacity bytes or more.
  int Write(std::string_view bytes, OutputKind kind);
  // Sends what is buffered; the buffer is empty afterwards even on failure.
  int Flush();

 private:
  Terminal terminal_;
  WriteFunction write_;
  std::string buffer_;
};

}  // namespace korvelin
