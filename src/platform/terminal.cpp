#include "platform/terminal.h"

#include <optional>

#include "util/cp437.h"
#include "util/encoding.h"

namespace korvelin {
namespace {

bool IsControl(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

// What such a character shows as: the replacement character, visible and
// inert.
constexpr char32_t kShownInstead = 0xFFFD;

// The columns a character takes on a terminal: two for the wide letters of
// East Asian scripts, one for every other.
std::size_t Columns(char32_t c) {
  bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
              (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
              (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
              (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
              (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

bool IsProgramControl(char32_t c) {
  return c == '\r' || c == '\n' || c == '\a';
}

// The characters of a text for a terminal: program text is code page 437,
// Unicode text UTF-8 (what is not, as data), data either.
std::u32string CharactersOf(std::string_view bytes, OutputKind kind) {
  if (kind == OutputKind::Program) return DecodeCp437(bytes);
  if (kind == OutputKind::Unicode) {
    if (std::optional<std::u32string> chars = DecodeUtf8(bytes)) return *chars;
  }
  return UnicodeOfText(bytes);
}

bool KeptControl(char32_t c, OutputKind kind) {
  if (kind == OutputKind::Program) return IsProgramControl(c);
  return kind == OutputKind::Unicode && (c == '\n' || c == '\t');
}

}  // namespace

std::string ForTerminal(std::string_view bytes, OutputKind kind, Terminal terminal) {
  if (terminal == Terminal::None) return std::string(bytes);
  bool data = kind != OutputKind::Program;
  std::u32string chars = CharactersOf(bytes, kind);
  std::size_t columns = 0;
  for (char32_t& c : chars) {
    if (IsControl(c) && !KeptControl(c, kind)) {
      c = kCp437Characters[c];
    } else if (data && IsInvisibleFormat(c)) {
      c = kShownInstead;
    }
    if (terminal == Terminal::Ascii && c >= 0x7F) c = '?';
    columns += Columns(c);
  }
  if (kind == OutputKind::DataField && columns < bytes.size()) {
    chars.append(bytes.size() - columns, U' ');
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
