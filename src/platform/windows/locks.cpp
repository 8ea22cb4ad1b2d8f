// Byte-range locks of one byte with LockFileEx (a Samba server maps them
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

constexpr DWORD kLengthLow = static_cast<DWORD>(kLockLength & 0xFFFFFFFFu);
constexpr DWORD kLengthHigh = static_cast<DWORD>(kLockLength >> 32);

// One try: 0 when locked, else the error.
DWORD TryLock(HANDLE file, LockOffset offset, DWORD flags) {
  OVERLAPPED place = LockPlace(offset);
  return ::LockFileEx(file, flags, 0, kLengthLow, kLengthHigh, &place) ? 0 : ::GetLastError();
}

bool Busy(DWORD error) {
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
}

DWORD UnlockAt(HANDLE file, std::uint64_t offset) {
  OVERLAPPED place = LockPlace(offset);
  return ::UnlockFileEx(file, 0, kLengthLow, kLengthHigh, &place) ? 0 : ::GetLastError();
}

// As with fcntl, unlocking what is not locked is no error (Windows says
// ERROR_NOT_LOCKED, Wine ERROR_LOCK_VIOLATION).
int Unlocked(DWORD error) {
  bool notLocked = error == 0 || error == ERROR_NOT_LOCKED || error == ERROR_LOCK_VIOLATION;
  return notLocked ? IoError::None : MapWin32Error(error);
}

}  // namespace

// Asks once, whatever the time (LockWaitsInKernel is false here).
int WindowsPlatform::Lock(FileId file, LockOffset byte, LockKind kind, int) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  DWORD error = TryLock(handle, byte, flags);
  if (error == 0) return IoError::None;
  // Only a lock held by another run is 33; a refusal keeps its cause.
  return Busy(error) ? IoError::LockViolation : MapWin32Error(error);
}

int WindowsPlatform::Unlock(FileId file, LockOffset byte) {
  HANDLE handle = Find(file);
  return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : Unlocked(UnlockAt(handle, byte));
}

std::uint64_t WindowsPlatform::ProcessId() {
  return ::GetCurrentProcessId();
}

}  // namespace korvelin::windows
