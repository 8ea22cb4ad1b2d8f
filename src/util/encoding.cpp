#include "util/encoding.h"

#include <cstdint>

#include "util/cp437.h"

namespace korvelin {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::optional<std::u32string> DecodeUtf8(std::string_view bytes) {
  std::u32string chars;
  chars.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    int extra = lead < 0x80                    ? 0
                : lead >= 0xC2 && lead <= 0xDF ? 1
                : (lead & 0xF0) == 0xE0        ? 2
                : lead >= 0xF0 && lead <= 0xF4 ? 3
                                               : -1;
    if (extra < 0 || bytes.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if (!IsContinuation(next)) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    chars += c;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return chars;
}

std::string EncodeUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u32string DecodeCp437(std::string_view bytes) {
  std::u32string chars;
  chars.reserve(bytes.size());
  for (char b : bytes) {
    auto byte = static_cast<unsigned char>(b);
    chars += byte < 0x80 ? char32_t{byte} : kCp437Characters[byte];
  }
  return chars;
}

namespace {

int Cp437ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int b = 0x80; b < 0x100; ++b) {
    if (kCp437Characters[b] == c) return b;
  }
  return -1;
}

}  // namespace

bool EncodeCp437(std::u32string_view chars, std::string& bytes, Case letterCase) {
  bytes.clear();
  bytes.reserve(chars.size());
  for (char32_t c : chars) {
    int byte = Cp437ByteOf(c);
    if (byte < 0 && letterCase == Case::Caseless) byte = Cp437ByteOf(FoldCase(c));
    if (byte < 0) return false;
    bytes += static_cast<char>(byte);
  }
  return true;
}

std::string Cp437FromUtf8(std::string_view text) {
  std::u32string chars = DecodeUtf8(text).value_or(std::u32string(text.size(), U'?'));
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    int byte = Cp437ByteOf(c);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

HostText TextFromUnicode(std::u32string_view chars, Case letterCase) {
  HostText text;
  if (EncodeCp437(chars, text.Bytes, letterCase)) return text;
  return {EncodeUtf8(chars), true};
}

HostText TextFromHostBytes(std::string_view bytes, Case letterCase) {
  if (auto chars = DecodeUtf8(bytes)) return TextFromUnicode(*chars, letterCase);
  return {std::string(bytes), false};
}

bool IsUtf8Text(std::string_view bytes) {
  bool high = false;
  for (char b : bytes) high = high || static_cast<unsigned char>(b) >= 0x80;
  return high && DecodeUtf8(bytes).has_value();
}

std::u32string UnicodeOfText(std::string_view bytes) {
  if (IsUtf8Text(bytes)) return *DecodeUtf8(bytes);
  return DecodeCp437(bytes);
}

char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                  // Latin Extended-A
    bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x178) return 0xFF;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return oddPairs ? (c % 2 == 1 ? c + 1 : c) : (c % 2 == 0 ? c + 1 : c);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489)) {  // Cyrillic pairs
    if (c >= 0x4C1 && c <= 0x4CE) return c % 2 == 1 ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    return c % 2 == 0 ? c + 1 : c;
  }
  if (c >= 0x531 && c <= 0x556) return c + 0x30;  // Armenian
  return c;
}

char32_t UpperCase(char32_t c) {
  // Each pair FoldCase makes lies at one of these distances.
  static constexpr std::int32_t kDistances[] = {0x20, 0x50, 0x30, 1, 0xF, -0x79};
  for (std::int32_t distance : kDistances) {
    auto upper = static_cast<char32_t>(static_cast<std::int32_t>(c) - distance);
    if (upper != c && upper < 0x110000 && FoldCase(upper) == c) return upper;
  }
  return c;
}

std::size_t Utf8PrefixLength(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  std::size_t n = limit;
  while (n > 0 && IsContinuation(static_cast<unsigned char>(bytes[n]))) --n;
  return n;
}

bool IsInvisibleFormat(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string ShownAsUnicode(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char32_t c : UnicodeOfText(text)) {
    bool control = c < 0x20 || c == 0x7F;
    if (control || IsInvisibleFormat(c)) {
      out += control ? "\\x" : "\\u{";
      for (int shift = control ? 4 : 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
      if (!control) out += '}';
    } else {
      out += EncodeUtf8(std::u32string_view(&c, 1));
    }
  }
  return out;
}

}  // namespace korvelin
