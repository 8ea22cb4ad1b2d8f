#pragma once
// Code page 437, the character set of the program's texts and files.

#include <string>
#include <string_view>

namespace korvelin {

extern const char32_t kCp437Characters[256];

// For texts written in this source as UTF-8: each character becomes its code
// page 437 byte (ASCII stays as it is; a character outside the page becomes ?).
std::string Cp437FromUtf8(std::string_view text);

// Code page 437 bytes as UTF-8. With showControls, control bytes other than
// CR, LF and BEL become their visible glyphs instead of reaching a terminal.
std::string Utf8FromCp437(std::string_view bytes, bool showControls);

}  // namespace korvelin
