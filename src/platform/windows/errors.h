#pragma once
// Win32 error codes as the program's I/O error numbers.

namespace korvelin {

// The one place where this host's error codes become the program's.
int MapWin32Error(unsigned long code);

}  // namespace korvelin
