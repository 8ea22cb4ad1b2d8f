#include "util/text.h"

#include "util/upcase.h"

namespace korvelin {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

ParsedInteger Failure(std::size_t index) {
  return {0, static_cast<int>(index + 1)};
}

template <typename Keep>
LineText TrimWhere(std::string_view text, Keep isTrimmed) {
  std::size_t end = text.size();
  while (end > 0 && isTrimmed(static_cast<unsigned char>(text[end - 1]))) --end;
  std::size_t start = 0;
  while (start < end && isTrimmed(static_cast<unsigned char>(text[start]))) ++start;
  return LineText(text.substr(start, end - start));
}

}  // namespace

ParsedInteger ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return Failure(i);

  std::uint32_t value = 0;
  std::size_t digitsStart;
  if (text[i] == '$') {
    digitsStart = ++i;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
      if (value & 0xF0000000u) return Failure(i);  // the shift would lose a set bit
      value = (value << 4) | static_cast<std::uint32_t>(HexDigit(text[i]));
    }
    if (i == digitsStart || i < text.size()) return Failure(i);
    if (negative) value = 0u - value;
    return {static_cast<std::int32_t>(value), 0};
  }

  digitsStart = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value & 0xF0000000u) return Failure(i);
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (i == digitsStart || i < text.size()) return Failure(i);
  if (value != 0) {
    if (negative) value = 0u - value;
    bool resultNegative = (value & 0x80000000u) != 0;
    if (resultNegative != negative) return Failure(text.size());
  }
  return {static_cast<std::int32_t>(value), 0};
}

ParsedInteger TextToNumber(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  LineText work(text.substr(0, end));
  if (work.Length() > 1 && UpCase(work.Back()) == 'H') {
    work = LineText("$").Append(work.View().substr(0, work.Length() - 1));
  } else if (work.Length() > 2 && work[0] == '0' && UpCase(work[1]) == 'X') {
    work = LineText("$").Append(work.View().substr(2));
  }
  return ParseInteger(work);
}

LineText IntToText(std::int32_t number) {
  char digits[12];
  std::size_t n = 0;
  std::uint32_t magnitude =
      number < 0 ? 0u - static_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(number);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  LineText text;
  if (number < 0) text += '-';
  while (n > 0) text += digits[--n];
  return text;
}

LineText Trim(std::string_view text) {
  return TrimWhere(text, [](unsigned char c) { return c <= 0x20; });
}

LineText TrimBlanks(std::string_view text) {
  return TrimWhere(text, [](unsigned char c) { return c == ' '; });
}

LineText PadRight(std::string_view text, std::size_t width, char fill) {
  LineText padded(text);
  if (padded.Length() < width) padded.AppendFill(width - padded.Length(), fill);
  return padded;
}

LineText Centre(std::string_view text, std::size_t width, char fill) {
  if (text.size() >= width) return LineText(text);
  LineText centred = StringOfChar(fill, (width - text.size()) / 2);
  centred += text;
  return PadRight(centred, width, fill);
}

LineText StringOfChar(char c, std::size_t count) {
  LineText text;
  text.AppendFill(count, c);
  return text;
}

}  // namespace korvelin
