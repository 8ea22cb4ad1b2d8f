#include "platform/windows/locks.h"

#include "platform/windows/errors.h"

namespace korvelin {
namespace {

// Far beyond any user file (60 million users), so records are never locked.
constexpr std::uint64_t kLockOffset = 0x40000000;

OVERLAPPED LockPlace() {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  return place;
}

}  // namespace

int LockByte(HANDLE file, LockKind kind, int timeoutMs) {
  DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    OVERLAPPED place = LockPlace();
    if (::LockFileEx(file, flags, 0, 1, 0, &place)) return IoError::None;
    DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return IoError::LockViolation;
    if (::GetTickCount64() >= deadline) return IoError::LockViolation;
    ::Sleep(1);
  }
}

int UnlockByte(HANDLE file) {
  OVERLAPPED place = LockPlace();
  if (::UnlockFileEx(file, 0, 1, 0, &place)) return IoError::None;
  DWORD error = ::GetLastError();
  // As fcntl does, unlocking what is not locked is no error.
  return error == ERROR_NOT_LOCKED ? IoError::None : MapWin32Error(error);
}

}  // namespace korvelin
