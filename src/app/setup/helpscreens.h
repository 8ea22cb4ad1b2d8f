#pragma once

#include "util/shorttext.h"

namespace korvelin {

// The banner line under both help screens, 78 characters wide.
LineText VersionBanner();
// Print their screen whatever the quiet mode and end the run: 10 and 0.
[[noreturn]] void ShowHelp();
[[noreturn]] void ShowConfigHelp();
// For --help and --version, where a Linux user expects success: both end with 0.
[[noreturn]] void ShowHelpAsked();
[[noreturn]] void ShowVersion();

}  // namespace korvelin
