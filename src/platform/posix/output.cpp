// Standard output: a terminal is told apart from files and pipes by isatty,
// and its character set by the locale settings.

#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

Terminal DetectTerminal() {
  if (!::isatty(STDOUT_FILENO)) return Terminal::None;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return TerminalOfLocale(value);
  }
  return Terminal::Ascii;
}

int WriteStandardOutput(std::string_view bytes) {
  std::size_t put = 0;
  return WriteAll(STDOUT_FILENO, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                  put);
}

}  // namespace

int PosixPlatform::WriteError(std::string_view text) {
  std::size_t put = 0;
  return WriteAll(STDERR_FILENO, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                  put);
}

OutputBuffer MakeStandardOutput() {
  return OutputBuffer(DetectTerminal(), WriteStandardOutput);
}

}  // namespace korvelin::posix
