#include "platform/windows/widetext.h"

namespace korvelin::windows {

std::u32string UnicodeOfWide(std::wstring_view wide) {
  std::u32string chars;
  chars.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = static_cast<char16_t>(wide[i]);
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    char32_t next = i + 1 < wide.size() ? static_cast<char16_t>(wide[i + 1]) : 0;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      chars += 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      chars += U'\uFFFD';
    } else {
      chars += unit;
    }
  }
  return chars;
}

std::wstring WideOfUnicode(std::u32string_view chars) {
  std::wstring wide;
  wide.reserve(chars.size());
  for (char32_t c : chars) {
    if (c >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(c);
    }
  }
  return wide;
}

std::wstring WideOfText(std::string_view text) {
  return WideOfUnicode(UnicodeOfText(text));
}

HostText TextOfWide(std::wstring_view wide) {
  return TextFromUnicode(UnicodeOfWide(wide));
}

}  // namespace korvelin::windows
