#include "userfile/userfilelocks.h"

#include <algorithm>
#include <cstdint>

#include "core/failstop.h"
#include "core/report.h"

namespace korvelin {
namespace {

// A kernel wait that ends unhad wakes every request queued behind it: so a
// run looks at the file only after long stretches, longest for a slot.
constexpr int kSlotStretchMs = 10'000;
constexpr int kStretchMs = 1000;
// An emptier that saw no change this long is behind a run that does not go
// on: it lets the turnstile go for a phase, for the logins queued there. On
// a network file system a count can take seconds (at a busy SMB server an
// open or a close took over one): there it waits four phases for a change,
// still short of the ten seconds of the logins queued behind it.
constexpr int kEmptierPhaseMs = 1000;
constexpr int kNetworkEmptierStillPhases = 4;

// A network client may hang for good when a waiting lock request is
// interrupted (GlusterFS's FUSE client did): there a run only asks, each
// pause longer up to a limit, so that waiting runs do not flood the server.
constexpr int kFirstPauseMs = 1;

// How a wait goes: its stretch on a local disk; on a network file system
// its stretch (the run looks at the file after each) and its longest pause.
struct Pace {
  int StretchMs;
  int NetworkStretchMs;
  int LongestPauseMs;
};
// There a run looks at the file after about a second of asking.
constexpr Pace kBytePace{kStretchMs, 1024, 1024};
constexpr Pace kEmptierPace{kEmptierPhaseMs, 1024, 1024};
// A run queued for a slot is far back: every request it makes delays the
// requests of the runs ahead at the same server, so it asks and looks
// seldom (on SMB, a storm of 1,000 logins made a third of the lock requests
// and a quarter of the queries, and drained in 57 to 72 s instead of 86).
constexpr Pace kSlotPace{kSlotStretchMs, 8192, 4096};

// What tells that the runs ahead get on: every change of the file stamps
// its time, and appends grow it.
struct FileState {
  std::int64_t Modified = 0;
  std::uint64_t Size = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(FileId file) {
  FileTimes times;
  std::uint64_t size = 0;
  if (Host().Glance(file, times, size) != IoError::None) return {};
  return {times.Modified, size};
}

// A network client's next pause, growing through all stretches of a wait.
struct AskPacing {
  int PauseMs = kFirstPauseMs;
  int LongestMs = 0;
};

// On a network file system: pauses, then asks, until ms have passed in
// pauses; the host's error of the last ask.
int AskOverNetwork(FileId file, LockRange range, LockKind kind, int ms, AskPacing& pacing) {
  int error = IoError::LockViolation;
  for (int paused = 0; paused < ms;
       pacing.PauseMs = std::min(2 * pacing.PauseMs, pacing.LongestMs)) {
    int next = std::min(Jittered(pacing.PauseMs), ms - paused);
    Host().Pause(next);
    paused += next;
    error = Host().Lock(file, range, kind, 0);
    if (error != IoError::LockViolation) break;
  }
  return error;
}

// On a local disk of a host whose lock requests cannot wait up to a time
// (Windows: LockFileEx waits without limit or not at all): asks again and
// again until ms have passed by the host's clock, pausing 1 ms at first and
// doubling to 16 ms, so that a lock let go is had soon and many waiting
// runs cost little.
constexpr int kLongestLocalPauseMs = 16;
int AskUntil(FileId file, LockRange range, LockKind kind, int ms) {
  std::int64_t deadline = Host().MonotonicNs() + std::int64_t{std::max(ms, 0)} * 1'000'000;
  for (int pauseMs = 1;; pauseMs = std::min(2 * pauseMs, kLongestLocalPauseMs)) {
    int error = Host().Lock(file, range, kind, 0);
    if (error != IoError::LockViolation) return error;
    std::int64_t now = Host().MonotonicNs();
    if (now >= deadline) return error;
    // Rounded up, so that the wait never ends before its time.
    std::int64_t left = (deadline - now + 999'999) / 1'000'000;
    Host().Pause(static_cast<int>(std::min<std::int64_t>(pauseMs, left)));
  }
}

// Waits at most ms for the range: in the kernel's queue on a local disk where
// the host can; else by asking, pausing between asks. True when had.
bool WaitUpTo(const OpenFile& file, LockRange range, LockKind kind, int ms, AskPacing& pacing) {
  int error = IoError::LockViolation;
  if (State().UserFileOnNetwork) {
    error = AskOverNetwork(file.Id(), range, kind, ms, pacing);
  } else if (Host().LockWaitsInKernel()) {
    error = Host().Lock(file.Id(), range, kind, ms);
  } else {
    error = AskUntil(file.Id(), range, kind, ms);
  }
  if (error == IoError::None) return true;
  if (error != IoError::LockViolation) RuntimeError(file.Status(error));
  return false;
}

// Asks once without waiting; true when had.
bool TryLock(const OpenFile& file, LockRange range, LockKind kind) {
  int error = Host().Lock(file.Id(), range, kind, 0);
  if (error == IoError::None) return true;
  if (error != IoError::LockViolation) RuntimeError(file.Status(error));
  return false;
}

[[noreturn]] void OutOfTime(const OpenFile& file) {
  RuntimeError(file.Status(IoError::LockViolation));
}

// One wait for a range, in stretches charged to the run's budget. A change of
// the file after a stretch is another run's work: progress, unless changes
// do not count (an emptier that let the turnstile go).
class Wait {
 public:
  Wait(const OpenFile& file, LockBudget& budget, const Pace& pace)
      : file_(file),
        budget_(budget),
        stretchMs_(State().UserFileOnNetwork ? pace.NetworkStretchMs : pace.StretchMs),
        seen_(StateOf(file.Id())) {
    pacing_.LongestMs = pace.LongestPauseMs;
  }

  // At most ms (and what the budget has left), charged as the host's clock
  // measured it; true when had.
  bool WaitOneStretch(LockRange range, LockKind kind, int ms) {
    int wait = static_cast<int>(std::min<std::int64_t>(ms, budget_.LeftMs()));
    if (wait <= 0) return false;
    std::int64_t start = Host().MonotonicNs();
    bool had = WaitUpTo(file_, range, kind, wait, pacing_);
    budget_.Charge((Host().MonotonicNs() - start) / 1'000'000);
    if (had) return true;
    FileState now = StateOf(file_.Id());
    changed_ = !(now == seen_);
    seen_ = now;
    if (changed_ && countChanges_) budget_.Progressed();
    return false;
  }
  bool WaitOneStretch(LockRange range, LockKind kind) {
    return WaitOneStretch(range, kind, stretchMs_);
  }
  // Waits stretch after stretch until had (true) or the budget is spent.
  bool Until(LockRange range, LockKind kind) {
    while (budget_.LeftMs() > 0) {
      if (WaitOneStretch(range, kind)) return true;
    }
    return false;
  }
  // The file changed in the last stretch.
  bool Changed() const { return changed_; }
  // The file's time as last seen: at the start, and after each stretch.
  std::int64_t Modified() const { return seen_.Modified; }
  void CountChanges(bool count) { countChanges_ = count; }

 private:
  const OpenFile& file_;
  LockBudget& budget_;
  int stretchMs_;
  FileState seen_;
  AskPacing pacing_;
  bool changed_ = false;
  bool countChanges_ = true;
};

// On a network file system a sync sends the client to the server for the
// size and times it may have kept (GlusterFS's md-cache did, for a second).
void SyncAfterWriteLock(const OpenFile& file, LockRange range) {
  if (range == LockByte::Write && State().UserFileOnNetwork) {
    SyncFailStop(file);
  }
}

}  // namespace

void UserFileOpened(const OpenFile& file) {
  RunState& state = State();
  state.UserFileOnNetwork = Host().StorageOf(file.Id()).Network;
  if (state.UserFileOnNetwork) FailStopOn(file.Status(Host().ReadFromStore(file.Id())));
}

namespace {

// The file is looked at only once the lock was refused: an uncontended run
// makes no round trip for it.
void Acquire(const OpenFile& file, LockRange range, LockKind kind, LockBudget& budget) {
  if (!TryLock(file, range, kind)) {
    if (budget.LeftMs() <= 0) OutOfTime(file);
    Wait wait(file, budget, kBytePace);
    if (!wait.Until(range, kind)) OutOfTime(file);
  }
  SyncAfterWriteLock(file, range);
}

// Waits for one lock range within the budget, which it charges; 33 when the
// budget runs out. The time without progress counts only while the file does
// not change.
void AwaitLock(const OpenFile& file, LockRange range, LockKind kind, LockBudget& budget) {
  Acquire(file, range, kind, budget);
  budget.Progressed();
}

// The same within what is left of the run's budget.
void LockUserFile(const OpenFile& file, LockRange range, LockKind kind) {
  AwaitLock(file, range, kind, State().LockWait);
}

void UnlockUserFile(const OpenFile& file, LockRange range) {
  UnlockFailStop(file, range);
}

}  // namespace

void LockForWriting(const OpenFile& file) {
  LockUserFile(file, LockByte::Write, LockKind::Exclusive);
}

void LockListingBlock(const OpenFile& file) {
  LockBudget budget(kLockWaitMs);
  AwaitLock(file, LockByte::Write, LockKind::Shared, budget);
}

void UnlockListingBlock(const OpenFile& file) {
  UnlockUserFile(file, LockByte::Write);
}

// A free slot among the few from the run's own on, else its own slot's
// queue; one that stands still a whole stretch while the file changes is
// left for the next slot's (its holder may not go on).
LockOffset LockForScan(const OpenFile& file) {
  LockBudget& budget = State().LockWait;
  std::uint64_t pick = SlotPick(Host().ProcessId());
  LockOffset slot = 0;
  bool had = false;
  for (std::uint64_t step = 0; step < kSlotTries && !had; ++step) {
    slot = SlotByte(pick, step);
    had = TryLock(file, slot, LockKind::Exclusive);
  }
  if (!had) {
    Wait wait(file, budget, kSlotPace);
    for (std::uint64_t step = 0; !had; step += wait.Changed() ? 1 : 0) {
      if (budget.LeftMs() <= 0) OutOfTime(file);
      slot = SlotByte(pick, step);
      had = wait.WaitOneStretch(slot, LockKind::Exclusive);
    }
  }
  budget.Progressed();
  // The slot's own byte, which no other counting run holds: only an emptier
  // that holds the turnstile keeps this run out.
  const LockOffset passage = ByteOfSlot(LockByte::Turnstile, slot);
  LockUserFile(file, passage, LockKind::Shared);
  LockUserFile(file, ByteOfSlot(LockByte::Guard, slot), LockKind::Shared);
  UnlockUserFile(file, passage);
  return slot;
}

// With the turnstile held, the guard comes once the runs past it finish.
// When the file stops changing, one of them does not go on: the turnstile
// is let go for a phase, for the logins behind it; only changes while it is
// held are progress.
bool LockForEmptying(const OpenFile& file, std::int64_t doneFrom) {
  LockBudget& budget = State().LockWait;
  for (;;) {
    // Taken again, the turnstile is no progress: the guard is. Queued for
    // it, a run looks at the file's time: once it is no older than the news
    // moment, another emptier had the file and emptied it for that news.
    if (!TryLock(file, LockByte::Turnstile, LockKind::Exclusive)) {
      Wait queued(file, budget, kBytePace);
      for (bool had = false; !had;) {
        if (doneFrom != 0 && queued.Modified() >= doneFrom) {
          budget.Progressed();
          return false;
        }
        if (budget.LeftMs() <= 0) OutOfTime(file);
        had = queued.WaitOneStretch(LockByte::Turnstile, LockKind::Exclusive);
      }
    }
    if (TryLock(file, LockByte::Guard, LockKind::Exclusive)) break;
    Wait held(file, budget, kEmptierPace);
    const int stillPhases = State().UserFileOnNetwork ? kNetworkEmptierStillPhases : 1;
    bool had = false;
    for (int still = 0; !had && still < stillPhases && budget.LeftMs() > 0;) {
      had = held.WaitOneStretch(LockByte::Guard, LockKind::Exclusive, kEmptierPhaseMs);
      still = held.Changed() ? 0 : still + 1;
    }
    if (had) break;
    if (budget.LeftMs() <= 0) OutOfTime(file);
    UnlockUserFile(file, LockByte::Turnstile);
    // Had without the turnstile, it needs it no more: no counting run is
    // between its scan and its write, and none gets past the guard now.
    Wait aside(file, budget, kEmptierPace);
    aside.CountChanges(false);
    if (aside.WaitOneStretch(LockByte::Guard, LockKind::Exclusive, kEmptierPhaseMs)) break;
    if (budget.LeftMs() <= 0) OutOfTime(file);
  }
  budget.Progressed();
  LockForWriting(file);
  return true;
}

bool BecomeEmptier(const OpenFile& file, CountingLocks held, std::int64_t doneFrom) {
  if (held.Write) UnlockUserFile(file, LockByte::Write);
  if (held.GuardShared) UnlockUserFile(file, ByteOfSlot(LockByte::Guard, held.Slot));
  return LockForEmptying(file, doneFrom);
}

}  // namespace korvelin
