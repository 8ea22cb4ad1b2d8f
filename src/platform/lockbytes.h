#pragma once
// The bytes that runs lock on every host. Hosts that share one directory
// (POSIX locks over NFS, Windows clients of a Samba share, whose byte-range
// locks the server maps onto POSIX locks) exclude each other only if all of
// them lock the same bytes: never change these on one host alone.

#include <cstdint>

namespace korvelin {

// One byte each, far beyond any user file (60 million users), so records
// are never locked and readers on hosts with mandatory locks wait instead of
// failing. Runs take them in the order slot, turnstile, guard, write.
enum class LockByte : std::uint64_t {
  // Every change is made holding it exclusively. Releases before this one
  // took it, and only it, for each of their changes (and a listing takes it
  // shared for each block it reads): so old and new runs never write at the
  // same time.
  Write = 0x40000000,
  // Held shared by a counting run from before its scan until its write is
  // done, and exclusively by a run that empties the file: no file is
  // emptied under a run between its scan and its write.
  Guard = 0x40000001,
  // Taken exclusively by an emptying run before the guard, and briefly,
  // shared, by every counting run before the guard: counting runs that come
  // later queue behind a waiting emptier instead of starving it.
  Turnstile = 0x40000002,
  // A counting run's place among those that may go on at once: before
  // anything else it takes one of kSlots bytes from here on exclusively (the
  // one its process id picks, or one of the few after it), and keeps it to
  // the end of its change; when those are taken it waits. It limits how many
  // runs hold the guard at a time: the kernel checks every lock request
  // against every lock held on the file, under one lock of its own, and
  // with thousands of holders (a storm of logins on one machine) each
  // request took so long that the runs queued behind it timed out.
  Slot = 0x40000040,
};
constexpr std::uint64_t kLockLength = 1;
constexpr std::uint64_t kSlots = 64;
// How many slots a run tries at a time. Each try is a lock request, checked
// against every lock held on the file: in a storm, a try of all of them by
// every run would cost what the slots save.
constexpr std::uint64_t kSlotTries = 4;

// The slot a run looks at in its step-th try, from the pick its host makes
// from the process id.
constexpr std::uint64_t SlotByte(std::uint64_t pick, std::uint64_t step) {
  return static_cast<std::uint64_t>(LockByte::Slot) + (pick + step) % kSlots;
}
// The POSIX host also queues the runs that must wait for one of these on
// bytes from 0x40000100 on (see posix/locks.cpp): they only order waiters,
// and guard nothing.

}  // namespace korvelin
