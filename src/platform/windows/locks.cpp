// Byte-range locks of a byte or a range with LockFileEx (a Samba server maps them
// onto the POSIX locks of its own clients). LockFileEx waits without a limit
// or not at all, so a request here only asks once: the lock module asks
// again, pausing between asks.

#include "platform/windows/windowshost.h"

namespace korvelin::windows {
namespace {

OVERLAPPED LockPlace(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

DWORD LengthLow(LockRange range) {
  return static_cast<DWORD>(range.Length & 0xFFFFFFFFu);
}
DWORD LengthHigh(LockRange range) {
  return static_cast<DWORD>(range.Length >> 32);
}

// One try: 0 when locked, else the error.
DWORD TryLock(HANDLE file, LockRange range, DWORD flags) {
  OVERLAPPED place = LockPlace(range.First);
  return ::LockFileEx(file, flags, 0, LengthLow(range), LengthHigh(range), &place)
             ? 0
             : ::GetLastError();
}

bool Busy(DWORD error) {
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
}

// Windows lets a range go only as it was locked, whole.
DWORD UnlockAt(HANDLE file, LockRange range) {
  OVERLAPPED place = LockPlace(range.First);
  return ::UnlockFileEx(file, 0, LengthLow(range), LengthHigh(range), &place) ? 0
                                                                              : ::GetLastError();
}

// As with fcntl, unlocking what is not locked is no error (Windows says
// ERROR_NOT_LOCKED, Wine ERROR_LOCK_VIOLATION).
int Unlocked(DWORD error) {
  bool notLocked = error == 0 || error == ERROR_NOT_LOCKED || error == ERROR_LOCK_VIOLATION;
  return notLocked ? IoError::None : MapWin32Error(error);
}

}  // namespace

// Asks once, whatever the time (LockWaitsInKernel is false here).
int WindowsPlatform::Lock(FileId file, LockRange range, LockKind kind, int) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  DWORD error = TryLock(handle, range, flags);
  if (error == 0) return IoError::None;
  // Only a lock held by another run is 33; a refusal keeps its cause.
  return Busy(error) ? IoError::LockViolation : MapWin32Error(error);
}

int WindowsPlatform::Unlock(FileId file, LockRange range) {
  HANDLE handle = Find(file);
  return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : Unlocked(UnlockAt(handle, range));
}

std::uint64_t WindowsPlatform::ProcessId() {
  return ::GetCurrentProcessId();
}

}  // namespace korvelin::windows
