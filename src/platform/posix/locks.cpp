// Record locks on the lock bytes. A wait blocks in the kernel, so that it
// ends as soon as the holder lets go, and an alarm ends it at the deadline.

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

// How long a run that found the slots it tried taken waits for the first of
// them before it tries the next ones: a holder that does not go on (a
// stopped process, a workstation gone from the network) costs a waiter no
// more. Runs of a storm start together: each waits a time of its own, so
// that they do not all try again at the same moment.
constexpr auto kSlotWait = std::chrono::milliseconds(1000);
constexpr std::uint64_t kSlotWaitSpreadMs = 500;

std::uint64_t SlotPick() {
  return static_cast<std::uint64_t>(::getpid());
}

std::chrono::milliseconds SlotWait() {
  auto spread = static_cast<long>(SlotPick() / kSlots % kSlotWaitSpreadMs);
  return kSlotWait + std::chrono::milliseconds(spread);
}

struct flock Describe(LockByte byte, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(byte);
  lock.l_len = static_cast<off_t>(kLockLength);
  return lock;
}

struct flock SlotLock(std::uint64_t pick, std::uint64_t step, short type) {
  struct flock lock = Describe(LockByte::Write, type);
  lock.l_start = static_cast<off_t>(SlotByte(pick, step));
  return lock;
}

// Whichever slot the run took: all of them.
struct flock AllSlots(short type) {
  struct flock lock = Describe(LockByte::Write, type);
  lock.l_start = static_cast<off_t>(LockByte::Slot);
  lock.l_len = static_cast<off_t>(kSlots);
  return lock;
}

// Each lock byte's queue bytes: kQueues of them, from kQueueBase on, a
// block for each byte. A run takes the one that its process id picks.
constexpr std::uint64_t kQueueBase = 0x40000100;
constexpr std::uint64_t kQueues = 64;

struct flock QueueByte(LockByte byte, short type) {
  auto index = static_cast<std::uint64_t>(byte) - static_cast<std::uint64_t>(LockByte::Write);
  struct flock lock = Describe(LockByte::Write, type);
  lock.l_start = static_cast<off_t>(kQueueBase + index * kQueues +
                                    static_cast<std::uint64_t>(::getpid()) % kQueues);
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
    if (!retry || std::chrono::steady_clock::now() >= deadline) return IoError::LockViolation;
    // Runs take the lock bytes in one order, so a deadlock reported for
    // locks of the process can only pass: wait for it to.
    if (error != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The kernel keeps the runs that wait for one byte in a chain and walks it
// for every new one, under a lock of its own that every lock request needs:
// with thousands waiting (a storm of logins) each request is slower than the
// last, and the queue feeds itself. So a run that must wait queues first on
// one of many queue bytes of that lock byte, and waits on the byte itself
// only once first there: no chain is longer than a few dozen runs. A file
// open for reading only can hold shared locks only: its queue bytes are
// shared too, and order nothing.
int PosixPlatform::WaitForLock(int fd, bool writable, LockByte byte, LockKind kind, int timeoutMs) {
  struct flock lock = Describe(byte, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK);
  int error = SetLock(fd, lock, false);
  if (error == 0) return IoError::None;
  if (error != EAGAIN || timeoutMs <= 0) return IoError::LockViolation;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  InstallAlarm();
  SetAlarm(std::chrono::milliseconds(timeoutMs));
  struct flock queue = QueueByte(byte, writable ? F_WRLCK : F_RDLCK);
  int result = Await(fd, queue, deadline);
  if (result == IoError::None) {
    result = Await(fd, lock, deadline);
    queue.l_type = F_UNLCK;
    SetLock(fd, queue, false);
  }
  SetAlarm(std::chrono::microseconds(0));
  return result;
}

// A free slot among the few from this process's own on; when those are
// taken, a wait on the first of them for a while, then the next few. The
// slots are many bytes already: no queue bytes.
int PosixPlatform::WaitForSlot(int fd, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint64_t pick = SlotPick();
  for (std::uint64_t step = 0;; step += kSlotTries) {
    for (std::uint64_t i = 0; i < kSlotTries; ++i) {
      struct flock slot = SlotLock(pick, step + i, F_WRLCK);
      int error = SetLock(fd, slot, false);
      if (error == 0) return IoError::None;
      if (error != EAGAIN) return IoError::LockViolation;
    }
    auto now = std::chrono::steady_clock::now();
    if (timeoutMs <= 0 || now >= deadline) return IoError::LockViolation;
    auto until = std::min(deadline, now + SlotWait());
    InstallAlarm();
    SetAlarm(std::chrono::duration_cast<std::chrono::microseconds>(until - now));
    struct flock slot = SlotLock(pick, step, F_WRLCK);
    int result = Await(fd, slot, until);
    SetAlarm(std::chrono::microseconds(0));
    if (result == IoError::None) return result;
  }
}

int PosixPlatform::Lock(FileId file, LockByte byte, LockKind kind, int timeoutMs) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  int refused = IoError::None;
  bool writable = WritableDescriptor(file, refused) >= 0;
  if (byte == LockByte::Slot) {
    // Only counting runs take one, and only exclusively.
    if (!writable || kind != LockKind::Exclusive) return IoError::LockViolation;
    return WaitForSlot(fd, timeoutMs);
  }
  return WaitForLock(fd, writable, byte, kind, timeoutMs);
}

int PosixPlatform::Unlock(FileId file, LockByte byte) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  struct flock lock = byte == LockByte::Slot ? AllSlots(F_UNLCK) : Describe(byte, F_UNLCK);
  return SetLock(fd, lock, false) == 0 ? IoError::None : MapErrno(errno);
}

}  // namespace korvelin::posix
