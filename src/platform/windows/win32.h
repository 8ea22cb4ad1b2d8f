#pragma once
// The Win32 headers as every file of this host includes them: no min/max
// macros, none of the rarely used parts.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
