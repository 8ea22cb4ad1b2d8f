// Byte-range locks with LockFileEx on the bytes every host locks (a Samba
// server maps them onto the POSIX locks of its own clients), polled until
// the caller's time is up, since LockFileEx itself waits without limit.

#include <algorithm>
#include <chrono>

#include "platform/lockbytes.h"
#include "platform/windows/windowshost.h"

namespace korvelin::windows {
namespace {

OVERLAPPED LockPlace(LockByte byte) {
  auto offset = static_cast<std::uint64_t>(byte);
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

constexpr DWORD kLengthLow = static_cast<DWORD>(kLockLength & 0xFFFFFFFFu);
constexpr DWORD kLengthHigh = static_cast<DWORD>(kLockLength >> 32);

}  // namespace

int LockOneByte(HANDLE file, LockByte byte, LockKind kind, int timeoutMs) {
  DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  // steady_clock rather than GetTickCount64, which counts in steps of up to
  // 16 ms and so might give up a little early.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    OVERLAPPED place = LockPlace(byte);
    if (::LockFileEx(file, flags, 0, kLengthLow, kLengthHigh, &place)) return IoError::None;
    DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return IoError::LockViolation;
    if (std::chrono::steady_clock::now() >= deadline) return IoError::LockViolation;
    ::Sleep(1);
  }
}

int UnlockOneByte(HANDLE file, LockByte byte) {
  OVERLAPPED place = LockPlace(byte);
  if (::UnlockFileEx(file, 0, kLengthLow, kLengthHigh, &place)) return IoError::None;
  DWORD error = ::GetLastError();
  // As with fcntl, unlocking what is not locked is no error (Windows says
  // ERROR_NOT_LOCKED, Wine ERROR_LOCK_VIOLATION).
  bool notLocked = error == ERROR_NOT_LOCKED || error == ERROR_LOCK_VIOLATION;
  return notLocked ? IoError::None : MapWin32Error(error);
}

int WindowsPlatform::Lock(FileId file, LockByte byte, LockKind kind, int timeoutMs) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  return LockOneByte(handle, byte, kind, timeoutMs);
}

int WindowsPlatform::Unlock(FileId file, LockByte byte) {
  HANDLE handle = Find(file);
  return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : UnlockOneByte(handle, byte);
}

}  // namespace korvelin::windows
