// Byte-range locks of one byte with LockFileEx (a Samba server maps them
// onto the POSIX locks of its own clients).

#include <algorithm>
#include <chrono>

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

// Windows waits for a byte-range lock without a limit, or not at all: a
// wait here asks again and again, pausing 1 ms at first and doubling to
// 16 ms, so that a lock let go is had soon and many waiting runs cost
// little.
constexpr DWORD kLongestPauseMs = 16;

}  // namespace

int WindowsPlatform::Lock(FileId file, LockOffset byte, LockKind kind, int timeoutMs) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  // steady_clock rather than GetTickCount64, which counts in steps of up to
  // 16 ms and so might give up a little early.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (DWORD pauseMs = 1;; pauseMs = std::min(2 * pauseMs, kLongestPauseMs)) {
    DWORD error = TryLock(handle, byte, flags);
    if (error == 0) return IoError::None;
    // Only a lock held by another run is 33; a refusal keeps its cause.
    if (!Busy(error)) return MapWin32Error(error);
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return IoError::LockViolation;
    // Rounded up, so that the wait never ends before its time.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    ::Sleep(static_cast<DWORD>(std::min<std::int64_t>(pauseMs, left)));
  }
}

int WindowsPlatform::Unlock(FileId file, LockOffset byte) {
  HANDLE handle = Find(file);
  return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : Unlocked(UnlockAt(handle, byte));
}

std::uint64_t WindowsPlatform::ProcessId() {
  return ::GetCurrentProcessId();
}

}  // namespace korvelin::windows
