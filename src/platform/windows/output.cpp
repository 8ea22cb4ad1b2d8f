#include "platform/windows/output.h"

#include <algorithm>

#include "platform/terminal.h"
#include "platform/windows/errors.h"
#include "platform/windows/widetext.h"
#include "platform/windows/win32.h"
#include "util/encoding.h"

namespace korvelin {
namespace {

constexpr std::size_t kOutputBufferSize = 64 * 1024;
// Old consoles refuse long writes; a piece never ends inside a surrogate pair.
constexpr std::size_t kConsolePiece = 8 * 1024;

int WriteToConsole(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), kConsolePiece);
    if (piece < text.size() && text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(piece), &written, nullptr)) {
      return MapWin32Error(::GetLastError());
    }
    if (written == 0) return IoError::ShortWrite;
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return IoError::None;
}

int WriteToHandle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
      return MapWin32Error(::GetLastError());
    }
    if (written == 0) return IoError::ShortWrite;
    bytes.remove_prefix(written);
  }
  return IoError::None;
}

}  // namespace

int StandardOutput::Write(std::string_view bytes, OutputKind kind) {
  if (console_) {
    pending_ += ForTerminal(bytes, kind, Terminal::Utf8);
  } else {
    pending_.append(bytes);
  }
  if (pending_.size() >= kOutputBufferSize) return Flush();
  return IoError::None;
}

int StandardOutput::Flush() {
  if (pending_.empty()) return IoError::None;
  int error =
      console_ ? console_(WideOfUnicode(DecodeUtf8(pending_).value_or(U""))) : bytes_(pending_);
  pending_.clear();
  return error;
}

StandardOutput ProcessStandardOutput() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode)) {
    return StandardOutput(StandardOutput::ConsoleWriter(
        [out](std::wstring_view text) { return WriteToConsole(out, text); }));
  }
  return StandardOutput(StandardOutput::ByteWriter(
      [out](std::string_view bytes) { return WriteToHandle(out, bytes); }));
}

}  // namespace korvelin
