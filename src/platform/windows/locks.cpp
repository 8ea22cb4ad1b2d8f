// Byte-range locks with LockFileEx on the bytes every host locks (a Samba
// server maps them onto the POSIX locks of its own clients), polled until
// the caller's time is up, since LockFileEx itself waits without limit.

#include <algorithm>
#include <chrono>

#include "platform/lockbytes.h"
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

// Windows process ids are multiples of four.
std::uint64_t SlotPick() {
  return ::GetCurrentProcessId() >> 2;
}

// One try: 0 when locked, else the error.
DWORD TryLock(HANDLE file, std::uint64_t offset, DWORD flags) {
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

// A slot is a free one among the few from this process's own on, then the
// next few at the next try: a holder that does not go on (a stopped
// process, a workstation gone from the network) holds up nobody for long.
int LockOneByte(HANDLE file, LockByte byte, LockKind kind, int timeoutMs) {
  DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  // steady_clock rather than GetTickCount64, which counts in steps of up to
  // 16 ms and so might give up a little early.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  bool slot = byte == LockByte::Slot;
  std::uint64_t pick = SlotPick();
  for (std::uint64_t step = 0;; step += kSlotTries) {
    for (std::uint64_t i = 0; i < (slot ? kSlotTries : 1); ++i) {
      DWORD error =
          TryLock(file, slot ? SlotByte(pick, step + i) : static_cast<std::uint64_t>(byte), flags);
      if (error == 0) return IoError::None;
      if (!Busy(error)) return IoError::LockViolation;
    }
    if (std::chrono::steady_clock::now() >= deadline) return IoError::LockViolation;
    ::Sleep(1);
  }
}

// Which slot was taken is not kept: all of them are let go.
int UnlockOneByte(HANDLE file, LockByte byte) {
  if (byte != LockByte::Slot) return Unlocked(UnlockAt(file, static_cast<std::uint64_t>(byte)));
  for (std::uint64_t i = 0; i < kSlots; ++i) {
    int result = Unlocked(UnlockAt(file, SlotByte(0, i)));
    if (result != IoError::None) return result;
  }
  return IoError::None;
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
