#pragma once
// Byte-range locks with LockFileEx, on the bytes the POSIX host locks with
// fcntl: a Samba server maps the one onto the other, so Windows and Linux
// clients of one directory exclude each other.

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace korvelin {

// Waits at most timeoutMs; LockViolation when the lock cannot be had.
int LockByte(HANDLE file, LockKind kind, int timeoutMs);
int UnlockByte(HANDLE file);

}  // namespace korvelin
