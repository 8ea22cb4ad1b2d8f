#pragma once
// Code page 437, the character set of the program's texts and files.

#include <string>
#include <string_view>

namespace korvelin {

extern const char32_t kCp437Characters[256];

// For texts written in this source as UTF-8: each character becomes its code
// page 437 byte (ASCII stays as it is; a character outside the page becomes ?).
std::string Cp437FromUtf8(std::string_view text);

}  // namespace korvelin
