#pragma once
// Standard output on this host: a console is sent the code page 437 text as
// Unicode, with the control bytes of data shown as glyphs; a file or pipe
// gets the bytes unchanged.

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvelin {

class StandardOutput {
 public:
  // Each writes all it is given, or returns the I/O error number.
  using ConsoleWriter = std::function<int(std::wstring_view)>;
  using ByteWriter = std::function<int(std::string_view)>;

  explicit StandardOutput(ConsoleWriter console) : console_(std::move(console)) {}
  explicit StandardOutput(ByteWriter bytes) : bytes_(std::move(bytes)) {}

  int Write(std::string_view bytes, OutputKind kind);
  int Flush();

 private:
  ConsoleWriter console_;
  ByteWriter bytes_;
  std::string pending_;  // bytes, or for a console the text in UTF-8
};

// The process's standard output: a console when GetConsoleMode accepts it.
StandardOutput ProcessStandardOutput();

}  // namespace korvelin
