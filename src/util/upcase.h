#pragma once
// Upper-casing of code page 437 text: ASCII letters and the national
// characters 0x80 to 0xA5, following the host's country settings if it has any.

#include <array>
#include <optional>
#include <string_view>

#include "util/shorttext.h"

namespace korvelin {

constexpr unsigned char kFirstNational = 0x80;
constexpr unsigned char kLastNational = 0xA5;
// Upper-case forms of kFirstNational ... kLastNational.
using UpperTable = std::array<unsigned char, kLastNational - kFirstNational + 1>;

// The built-in upper-case forms.
extern const UpperTable kDefaultUpperTable;

// Builds the working table, from the country's forms when the host has them;
// called once at start-up.
void InitUpperTable(const std::optional<UpperTable>& country);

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
