#pragma once
// Code page 437, the character set of the program's texts and files.

namespace korvelin {

extern const char32_t kCp437Characters[256];

}  // namespace korvelin
