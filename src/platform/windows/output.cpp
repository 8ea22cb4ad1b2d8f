// Standard output: a console (GetConsoleMode accepts the handle) is sent the
// code page 437 text as Unicode, with the control bytes of data shown as
// glyphs; a file or pipe gets the bytes unchanged.

#include <algorithm>

#include "platform/windows/widetext.h"
#include "platform/windows/windowshost.h"
#include "util/encoding.h"

namespace korvelin::windows {
namespace {

// Older consoles refuse long writes; a piece never ends inside a surrogate
// pair.
constexpr std::size_t kConsolePiece = 8 * 1024;

int WriteToHandle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) return LastError();
    if (written == 0) return IoError::ShortWrite;
    bytes.remove_prefix(written);
  }
  return IoError::None;
}

// The console writer is handed the terminal text in UTF-8.
int WriteConsoleText(HANDLE console, std::string_view utf8) {
  std::wstring text = WideOfUnicode(DecodeUtf8(utf8).value_or(U""));
  std::wstring_view rest = text;
  while (!rest.empty()) {
    std::size_t piece = std::min(rest.size(), kConsolePiece);
    if (piece < rest.size() && rest[piece - 1] >= 0xD800 && rest[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!::WriteConsoleW(console, rest.data(), static_cast<DWORD>(piece), &written, nullptr)) {
      return LastError();
    }
    if (written == 0) return IoError::ShortWrite;
    rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
  }
  return IoError::None;
}

}  // namespace

int WindowsPlatform::WriteError(std::string_view text) {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return IoError::InvalidHandle;
  DWORD mode = 0;
  return ::GetConsoleMode(error, &mode) ? WriteConsoleText(error, text)
                                        : WriteToHandle(error, text);
}

OutputBuffer MakeStandardOutput() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode)) {
    return OutputBuffer(Terminal::Utf8,
                        [out](std::string_view text) { return WriteConsoleText(out, text); });
  }
  return OutputBuffer(Terminal::None,
                      [out](std::string_view bytes) { return WriteToHandle(out, bytes); });
}

}  // namespace korvelin::windows
