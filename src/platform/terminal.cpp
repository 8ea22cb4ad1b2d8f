#include "platform/terminal.h"

#include "util/cp437.h"
#include "util/encoding.h"

namespace korvelin {
namespace {

bool IsControl(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

bool IsProgramControl(char32_t c) {
  return c == '\r' || c == '\n' || c == '\a';
}

}  // namespace

std::string ForTerminal(std::string_view bytes, OutputKind kind, Terminal terminal) {
  if (terminal == Terminal::None) return std::string(bytes);
  std::u32string chars = kind == OutputKind::Data ? UnicodeOfText(bytes) : DecodeCp437(bytes);
  for (char32_t& c : chars) {
    if (IsControl(c) && !(kind == OutputKind::Program && IsProgramControl(c))) {
      c = kCp437Characters[c];
    }
    if (terminal == Terminal::Ascii && c >= 0x7F) c = '?';
  }
  return EncodeUtf8(chars);
}

Terminal TerminalOfLocale(std::string_view locale) {
  std::string lower(locale);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  bool utf8 = lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  return utf8 ? Terminal::Utf8 : Terminal::Ascii;
}

}  // namespace korvelin
