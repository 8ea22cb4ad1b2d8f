#pragma once
// The date and file times, in local time as the user's clock shows it.

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace korvelin {

SystemDate LocalToday();
// The last write time, packed; 0 and 0 on failure or outside 1980-2107.
PackedDateTime PackedWriteTime(HANDLE file);

}  // namespace korvelin
