// Record locks of a byte or a range. A wait blocks in the kernel, which keeps the
// requests waiting for one byte in order and wakes only the next when the
// holder lets go; an alarm ends it at the deadline. A request that leaves
// the wait makes the kernel wake every request queued behind it to queue
// again, so callers wait long stretches, not many short ones.

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

// After the deadline the alarm repeats this often, in case the first one
// came just before the wait began.
constexpr suseconds_t kAlarmRepeatUs = 2000;

struct flock Describe(LockRange range, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(range.First);
  lock.l_len = static_cast<off_t>(range.Length);
  return lock;
}

// The alarm only interrupts the wait.
extern "C" void OnAlarm(int) {}

// Without SA_RESTART, so that the alarm ends a waiting lock request.
void InstallAlarm() {
  struct sigaction alarm {};
  alarm.sa_handler = OnAlarm;
  sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, nullptr);
}

// The real-time alarm: first after the given time, then repeating until
// disarmed with a time of zero.
void SetAlarm(std::chrono::microseconds after) {
  itimerval timer{};
  if (after.count() > 0) {
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1'000'000);
    timer.it_interval.tv_usec = kAlarmRepeatUs;
  }
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

// Locks of the open file itself where the host has them, so that no close
// of another descriptor of the same file can drop them; the locks that
// belong to the process otherwise. Both kinds exclude each other, and both
// exclude the process locks that earlier releases take.
int PosixPlatform::SetLock(int fd, struct flock& lock, bool wait) {
#ifdef F_OFD_SETLKW
  if (fileLocks_) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) {
      lockTaken_ = true;
      return 0;
    }
    if (errno != EINVAL || lockTaken_) return errno == EACCES ? EAGAIN : errno;
    fileLocks_ = false;  // a kernel without them
  }
#endif
  if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock) == 0) {
    lockTaken_ = true;
    return 0;
  }
  return errno == EACCES ? EAGAIN : errno;
}

int PosixPlatform::Await(int fd, struct flock& lock,
                         std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int error = SetLock(fd, lock, true);
    if (error == 0) return IoError::None;
    bool retry = error == EINTR || error == EDEADLK || error == EAGAIN;
    // Only a lock held by another run is 33; a refusal keeps its cause.
    if (!retry) return MapErrno(error);
    if (std::chrono::steady_clock::now() >= deadline) return IoError::LockViolation;
    // Runs take the lock bytes in one order, so a deadlock reported for
    // locks of the process can only pass: wait for it to.
    if (error != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int PosixPlatform::Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  struct flock lock = Describe(range, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK);
  int error = SetLock(fd, lock, false);
  if (error == 0) return IoError::None;
  if (error != EAGAIN) return MapErrno(error);
  if (timeoutMs <= 0) return IoError::LockViolation;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  InstallAlarm();
  SetAlarm(std::chrono::milliseconds(timeoutMs));
  int result = Await(fd, lock, deadline);
  SetAlarm(std::chrono::microseconds(0));
  return result;
}

int PosixPlatform::Unlock(FileId file, LockRange range) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  struct flock lock = Describe(range, F_UNLCK);
  return SetLock(fd, lock, false) == 0 ? IoError::None : MapErrno(errno);
}

}  // namespace korvelin::posix
