#pragma once

#include "platform/platform.h"

namespace korvelin {

// One whole run on the given host, from start-up to the exit status. Output
// may still sit in the host's buffer; the caller flushes it.
int RunProgram(Platform& host);

}  // namespace korvelin
