#pragma once
// The platform on POSIX hosts (Linux, macOS, the BSDs).

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvelin {

// Builds the host platform from the process's argument list. Also installs
// the keyboard-break handler: an interrupted run ends with status 255.
std::unique_ptr<Platform> MakePosixPlatform(int argc, const char* const* argv);

}  // namespace korvelin
