#pragma once
// Upper-casing of code page 437 text: ASCII letters and the national
// characters 0x80 to 0xA5, following the host's country settings if it has any.

#include <array>
#include <string_view>

#include "util/shorttext.h"

namespace korvelin {

class Platform;

// The built-in upper-case forms of 0x80 ... 0xA5.
extern const std::array<unsigned char, 38> kDefaultUpperTable;

// Builds the working table; called once at start-up.
void InitUpperTable(Platform& host);

unsigned char UpCase(unsigned char c);
inline char UpCase(char c) {
  return static_cast<char>(UpCase(static_cast<unsigned char>(c)));
}

template <std::size_t N>
ShortText<N> UpCaseText(const ShortText<N>& text) {
  ShortText<N> upper = text;
  for (std::size_t i = 0; i < upper.Length(); ++i) upper[i] = UpCase(upper[i]);
  return upper;
}

}  // namespace korvelin
