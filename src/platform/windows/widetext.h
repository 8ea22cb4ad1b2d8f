#pragma once
// Text between the program and the wide-character (UTF-16) Win32 API.

#include <string>
#include <string_view>

#include "util/encoding.h"

namespace korvelin::windows {

// The characters of UTF-16 text, surrogate pairs combined; a lone surrogate
// becomes U+FFFD, which no name of ours can hold.
std::u32string UnicodeOfWide(std::wstring_view wide);
std::wstring WideOfUnicode(std::u32string_view chars);

// A program text (code page 437, or UTF-8 when it is UTF-8) for the API.
std::wstring WideOfText(std::string_view text);
// What the API hands back, as the program keeps it.
HostText TextOfWide(std::wstring_view wide);

}  // namespace korvelin::windows
