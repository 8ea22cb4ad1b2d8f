// Record locks on the shared lock byte, with a bounded wait.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/lockbytes.h"
#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

struct flock LockByte(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kLockOffset);
  lock.l_len = static_cast<off_t>(kLockLength);
  return lock;
}

int WaitForLock(int fd, LockKind kind, int timeoutMs) {
  struct flock lock = LockByte(kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::fcntl(fd, F_SETLK, &lock) == 0) return IoError::None;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return IoError::LockViolation;
    if (std::chrono::steady_clock::now() >= deadline) return IoError::LockViolation;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

int PosixPlatform::Lock(FileId file, LockKind kind, int timeoutMs) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  return WaitForLock(fd, kind, timeoutMs);
}

int PosixPlatform::Unlock(FileId file) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  struct flock lock = LockByte(F_UNLCK);
  return ::fcntl(fd, F_SETLK, &lock) == 0 ? IoError::None : MapErrno(errno);
}

}  // namespace korvelin::posix
