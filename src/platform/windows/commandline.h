#pragma once
// The command tail from the command line as Windows keeps it: one string,
// written by the caller, which this host never splits or re-quotes.

#include <string_view>

#include "util/encoding.h"

namespace korvelin {

// What follows the program name (quoted, or up to the first blank) and the
// blanks after it.
std::wstring_view CommandTailOf(std::wstring_view commandLine);

// The tail converted and cut as on every host.
HostText CommandTailText(std::wstring_view commandLine);

}  // namespace korvelin
