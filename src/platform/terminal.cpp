#include "platform/terminal.h"

#include "util/cp437.h"
#include "util/encoding.h"

namespace korvelin {
namespace {

bool IsControl(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

// Characters of UTF-8 data that steer a terminal or reorder, hide or break
// the text around them: the C1 controls (CSI, OSC, ST, NEL), the line and
// paragraph separators, the bidirectional embeddings, overrides and
// isolates, the zero-width and direction marks, and the byte-order mark.
bool IsInvisibleFormat(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// What such a character shows as: the replacement character, visible and
// inert.
constexpr char32_t kShownInstead = 0xFFFD;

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
    } else if (kind == OutputKind::Data && IsInvisibleFormat(c)) {
      c = kShownInstead;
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
